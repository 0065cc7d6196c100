#include "tools/cli/cli.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "tools/host/answer_codes.h"
#include "tools/host/answer_codes_json.h"
#include "tools/host/answer_text.h"
#include "tools/host/answer_times.h"
#include "tools/host/commands.h"
#include "tools/host/frame_trace.h"
#include "tools/host/host_client.h"
#include "tools/host/host_port.h"
#include "tools/host/plan_runner.h"
#include "tools/host/request_json.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

// kFooter spells this name out again, so the two must change together.
constexpr char kPasswordVariable[] = "FISCAL_HOST_PASSWORD";

constexpr char kFooter[] =
    "The password may also come from the environment as FISCAL_HOST_PASSWORD.\n"
    "PORT is a serial device, the simulator's directory (its host line DIR/host),\n"
    "or tcp:HOST:PORT. Amounts are written 12.50, quantities 0.333, times\n"
    "2026-12-18T10:00:00 in local time; texts are UTF-8 and go to the register in CP866.\n"
    "With --json every outcome is one JSON object on one line of standard output.\n"
    "Exit status: 0 every answer 0; 1 refused by the register; 2 malformed command\n"
    "line (nothing sent); 3 no register: the port not opened, an answer that did not\n"
    "come (the request may have been executed), or the line closed.\n";

// The options every command takes.
struct Globals {
  std::string port;
  std::string cashier;
  std::string password;
  bool json = false;
  bool trace = false;
  bool progress = false;
  int timeoutMs = ClientOptions().timeoutMs;
  int retries = ClientOptions().resendAttempts;
  // --timeout or --retries given: their fixed wait instead of the worst case.
  bool fixedWait = false;
};

// The command-line tree: one CLI11 subcommand for each command of the
// table, and the tool's own commands help, codes and batch.
class Tree {
 public:
  explicit Tree(Globals* g)
      : app_("fiscal-host: drives a fiscal register over its host line", "fiscal-host") {
    app_.fallthrough();
    app_.require_subcommand(0, 1);
    app_.add_option("--port", g->port,
                    "the host line: a device, the simulator's DIR, or "
                    "tcp:HOST:PORT")
        ->type_name("PORT");
    app_.add_option("--cashier", g->cashier, "cashier number for the commands that need one")
        ->type_name("N");
    app_.add_option("--password", g->password, "the cashier's password")->type_name("P");
    app_.add_flag("--json", g->json, "every outcome as one JSON object a line");
    app_.add_flag("--trace", g->trace, "every frame on standard error, passwords hidden");
    app_.add_flag("--progress", g->progress,
                  "say on standard error when an answer takes longer than a second "
                  "(always on when standard error is a terminal)");
    timeout_ = app_.add_option("--timeout", g->timeoutMs,
                               "a fixed wait: MS for the answer, then again after each 0x05 "
                               "(without it: as long as the request may take at worst)")
                   ->check(CLI::Range(1, 600000))
                   ->type_name("MS");
    retries_ = app_.add_option("--retries", g->retries,
                               "with the fixed wait: how often to ask again with 0x05 (7)")
                   ->check(CLI::Range(0, 100))
                   ->type_name("N");
    for (const CommandSpec& def : commandSpecs()) addCommand(def);
    help_ = app_.add_subcommand("help", "help on one command: fiscal-host help receipt open");
    help_->add_option("command", helpWords_, "the command's words");
    codes_ = app_.add_subcommand("codes", "the register's answer codes, their names and texts");
    batch_ = app_.add_subcommand(
        "batch", "one JSON request a line on standard input, one JSON result a line out");
    // Set last, so that the commands' own help stays short.
    app_.footer(std::string(kFooter) + "\n" + valueFormsText());
  }

  CLI::App& app() { return app_; }
  bool fixedWait() const { return timeout_->count() > 0 || retries_->count() > 0; }
  bool help() const { return help_->parsed(); }
  bool codes() const { return codes_->parsed(); }
  bool batch() const { return batch_->parsed(); }

  // The help of the command that "help" names, or false.
  bool helpText(std::string* out) {
    // The walk starts at the root, so "help" alone gives the tool's own help. "help receipt open"
    // steps to receipt and then to open, and the usage name grows to "fiscal-host receipt open".
    CLI::App* node = &app_;
    std::string name = app_.get_name();
    for (const std::string& word : helpWords_) {
      node = findChild(node, word);
      if (node == nullptr) return false;
      name += " " + word;
    }
    // The formatter itself: App::help would show the help command's own.
    *out = node->get_formatter()->make_help(node, name, CLI::AppFormatMode::Normal);
    return true;
  }

  // The command given, with its words and options.
  CommandInput input() const {
    CommandInput in;
    const CLI::App* node = &app_;
    // Without a filter, get_subcommands lists just the ones the command line used. Following them
    // down gives a path such as {"receipt", "open"}, ending at the deepest command.
    for (;;) {
      auto chosen = node->get_subcommands();
      if (chosen.empty()) break;
      node = chosen.front();
      in.path.push_back(node->get_name());
    }
    // The root is not in nodes_, so a line without a command returns here with nothing but an
    // empty path.
    auto found = nodes_.find(node);
    if (found == nodes_.end()) return in;
    for (const OptionSpec& o : found->second->options) {
      const CLI::Option* opt = node->get_option("--" + std::string(o.name));
      // An option that was not given is left out instead of stored empty, so the plan can tell the
      // two apart.
      if (opt->count() == 0) continue;
      if (o.kind == OptionSpec::Kind::kFlag) {
        in.flags.insert(std::string(o.name));
      } else {
        in.options[std::string(o.name)] = opt->results();
      }
    }
    // The positional exists just for commands whose maxWords is above 0, hence the lookup that
    // returns null instead of throwing.
    if (const CLI::Option* words = node->get_option_no_throw("words")) in.words = words->results();
    return in;
  }

 private:
  static CLI::App* findChild(CLI::App* node, const std::string& name) {
    // The filter that accepts everything lists all children; the call without one would list those
    // already parsed, and none are while the tree is being built.
    for (CLI::App* child : node->get_subcommands([](CLI::App*) { return true; })) {
      if (child->get_name() == name) return child;
    }
    return nullptr;
  }

  void addCommand(const CommandSpec& def) {
    CLI::App* parent = &app_;
    // Stops before the last word, which names the new command itself: for {"receipt", "open"} the
    // parent found is receipt.
    for (size_t i = 0; i + 1 < def.path.size(); ++i) {
      parent = findChild(parent, std::string(def.path[i]));
    }
    CLI::App* node = parent->add_subcommand(std::string(def.path.back()), std::string(def.help));
    node->fallthrough();
    // A value option takes one value each time it is given, so a word that follows the value still
    // counts as a word of the command.
    for (const OptionSpec& o : def.options) {
      const std::string name = "--" + std::string(o.name);
      if (o.kind == OptionSpec::Kind::kFlag) {
        node->add_flag(name)->description(std::string(o.help));
      } else {
        // Every value is kept; the plan refuses a single option given twice.
        node->add_option(name)
            ->description(std::string(o.help))
            ->type_name(std::string(o.valueName))
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
      }
    }
    // A name without dashes makes this a positional, and input() finds it again by the same name.
    if (def.maxWords > 0) {
      // The plan checks how many there are, with the command's usage.
      node->add_option("words")
          ->description("the command's words")
          ->type_name(std::string(def.words))
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->expected(0, CLI::detail::expected_max_vector_size)
          ->allow_extra_args(true);
    }
    // The address of the table entry is kept, so the table must live as long as the tree.
    nodes_[node] = &def;
  }

  CLI::App app_;
  CLI::Option* timeout_;
  CLI::Option* retries_;
  // The three pointers refer to subcommands that app_ owns.
  CLI::App* help_;
  CLI::App* codes_;
  CLI::App* batch_;
  std::vector<std::string> helpWords_;
  std::map<const CLI::App*, const CommandSpec*> nodes_;
};

// Where the outcomes go: one JSON object a line, or text.
class Output {
 public:
  Output(const ToolStreams& io, bool json) : io_(io), json_(json) {}

  void answer(const Json& answer, const Step& step) {
    // The flush lets a reader on a pipe see each answer when it comes, not when the tool ends.
    // JSON gets its newline here, while answerText is written as it stands.
    io_.out << (json_ ? jsonLine(answer) + "\n" : answerText(answer, step.document));
    io_.out.flush();
  }

  // The tool's own error: its JSON object with --json, and the line on
  // standard error always. Returns its exit status.
  int error(const Json& e) {
    // e must hold "text" and "exitStatus"; a missing one or a wrong type makes the JSON library
    // throw.
    if (json_) {
      io_.out << jsonLine(e) << "\n";
      io_.out.flush();
    }
    io_.err << "fiscal-host: " << e["text"].get<std::string>() << "\n";
    return e["exitStatus"].get<int>();
  }

 private:
  const ToolStreams& io_;
  bool json_;
};

std::string progressLine(const WaitNotice& n) {
  using std::chrono::milliseconds;
  std::string request(commandName(n.command));
  if (n.command == kResendByte) request = "last answer";
  std::string line = "fiscal-host: waiting for the answer to " + request + " (" +
                     std::to_string(n.command) + "), " + durationText(milliseconds(n.waitedMs));
  if (n.limitMs < 0) {
    line += " (no limit: it prints as long as the shift is)";
  } else if (n.maxResends < 0) {
    line += " of at most " + durationText(milliseconds(n.limitMs));
  }
  if (n.resends > 0) {
    line += "; asked again with 0x05 (" + std::to_string(n.resends) +
            (n.maxResends < 0 ? "" : " of " + std::to_string(n.maxResends)) + ")";
  }
  return line;
}

std::string codesText() {
  std::string out;
  for (const AnswerCode& c : answerCodes()) {
    out += std::to_string(c.code) + " " + std::string(c.name) + ": " + std::string(c.text);
    std::span<const uint8_t> drops = commandsDroppingOnError(c);
    // A code whose list is 1 and 2 ends in "(drops the open document after 1 2)"; a code with an
    // empty list gets no such note.
    if (!drops.empty()) {
      out += " (drops the open document after";
      for (uint8_t command : drops) out += " " + std::to_string(command);
      out += ")";
    }
    out += "\n";
  }
  return out;
}

// The cashier header of the command line, for commands that need one.
void addLogin(const Globals& g, CommandInput* in) {
  // A cashier already in the input wins, which lets a batch request name its own. An empty one is
  // not added, so the plan sees it as absent.
  if (!g.cashier.empty() && in->options.count("cashier") == 0) in->options["cashier"] = {g.cashier};
  // The order of preference is the input's own password, then --password, then the environment. An
  // empty variable counts as none.
  std::string password = g.password;
  // The environment keeps the password out of the process list, which other
  // users of the machine can read.
  if (const char* env = std::getenv(kPasswordVariable); password.empty() && env != nullptr) {
    password = env;
  }
  if (!password.empty() && in->options.count("password") == 0) in->options["password"] = {password};
}

class Connection {
 public:
  Connection(const Globals& g, const ToolStreams& io) : g_(g), io_(io) {}

  // False with *error when the port cannot be opened.
  bool open(std::string* error) {
    line_ = openHostPort(g_.port, error);
    if (!line_) return false;
    client_ = std::make_unique<HostClient>(*line_,
                                           ClientOptions{g_.timeoutMs, g_.retries, !g_.fixedWait});
    if (g_.trace) {
      client_->setObserver([this](const LineEvent& e) { io_.err << traceLine(e) << "\n"; });
    }
    if (g_.progress || io_.errIsTerminal) {
      client_->setWaitObserver(
          [this](const WaitNotice& n) { io_.err << progressLine(n) << std::endl; });
    }
    return true;
  }

  HostClient& client() { return *client_; }
  // What this session has seen of the register's open document.
  OpenDocument& document() { return document_; }

 private:
  const Globals& g_;
  const ToolStreams& io_;
  std::unique_ptr<HostLine> line_;
  std::unique_ptr<HostClient> client_;
  OpenDocument document_;
};

// One result line of batch: the request's ref, its exit status, its
// answers, whether one of them dropped the open document, and the tool's
// error when there was one.
Json batchResult(const Json* ref, int status, Json answers) {
  Json r = Json::object();
  // The ref is copied back with whatever JSON type it had, so the caller can match results to
  // requests.
  if (ref != nullptr) r["ref"] = *ref;
  r["exitStatus"] = status;
  bool dropped = false;
  // One dropped document among the answers is enough. The scan must come before the answers are
  // moved away, and the field is left out, not set to false, when nothing was dropped.
  for (const Json& a : answers) dropped = dropped || a.contains("documentDropped");
  if (dropped) r["documentDropped"] = true;
  r["answers"] = std::move(answers);
  return r;
}

Json batchError(const Json* ref, const Json& error, Json answers) {
  Json r = batchResult(ref, error["exitStatus"].get<int>(), std::move(answers));
  // The remaining fields of the error join the result at its top level; exitStatus is skipped
  // because batchResult has already set it.
  for (const auto& [key, value] : error.items()) {
    if (key != "exitStatus") r[key] = value;
  }
  return r;
}

// Reads requests until standard input ends; stops early when the line
// closes. Exit status 0, or 3 for a closed line.
int runBatch(const Globals& g, const ToolStreams& io, Connection& connection) {
  std::string text;
  while (std::getline(io.in, text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json request = Json::parse(text, nullptr, false);
    const Json* ref = request.is_object() && request.contains("ref") ? &request["ref"] : nullptr;
    CommandInput input;
    Plan plan;
    std::string error;
    if (request.is_discarded()) {
      error = "the request is not JSON";
    } else if (commandInputFromJson(request, &input, &error)) {
      addLogin(g, &input);
      makePlan(input, &plan, &error);
    }
    Json result;
    if (!error.empty()) {
      result = batchError(ref, toolErrorJson(ToolError::kBadRequest, error), Json::array());
    } else {
      Json answers = Json::array();
      PlanOutcome outcome = runPlan(
          connection.client(), plan,
          [&answers](const Json& a, const Step&) { answers.push_back(a); }, connection.document());
      result = outcome.error ? batchError(ref, outcome.errorJson(), std::move(answers))
                             : batchResult(ref, outcome.status, std::move(answers));
      if (outcome.error == ToolError::kLineClosed) {
        io.out << jsonLine(result) << std::endl;
        return kExitNoRegister;
      }
    }
    io.out << jsonLine(result) << std::endl;
  }
  return kExitOk;
}

// A parse error of CLI11 (its --help included) as the tool's outcome.
int parseFailure(CLI::App& app, const CLI::ParseError& e, const ToolStreams& io, Output& output) {
  // CLI11 reports --help by throwing as well, with exit code 0, and that is an answer, not an
  // error.
  if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
    std::ostringstream help, ignored;
    app.exit(e, help, ignored);
    io.out << help.str();
    return kExitOk;
  }
  return output.error(
      toolErrorJson(ToolError::kUsage, std::string(e.what()) + " (see fiscal-host --help)"));
}

// Whether --json is among the arguments, for an error of the command line
// itself, which comes before its options are known.
bool asksForJson(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    // After "--" the arguments are plain words, so "-- --json" does not ask for JSON.
    if (a == "--") break;
    if (a == "--json") return true;
  }
  return false;
}

}  // namespace

int runHostTool(const std::vector<std::string>& args, ToolStreams io) {
  Globals g;
  Tree tree(&g);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    tree.app().parse(reversed);
  } catch (const CLI::ParseError& e) {
    Output output(io, asksForJson(args));
    return parseFailure(tree.app(), e, io, output);
  }
  g.fixedWait = tree.fixedWait();
  Output output(io, g.json);
  if (tree.help()) {
    std::string text;
    if (!tree.helpText(&text)) {
      return output.error(toolErrorJson(ToolError::kUsage, "help: no such command (see --help)"));
    }
    io.out << text;
    return kExitOk;
  }
  if (tree.codes()) {
    io.out << (g.json ? jsonLine(answerCodesJson()) + "\n" : codesText());
    return kExitOk;
  }
  Plan plan;
  std::string error;
  if (!tree.batch()) {
    CommandInput input = tree.input();
    addLogin(g, &input);
    if (!makePlan(input, &plan, &error)) {
      const std::string see = input.path.empty() ? "--help" : "help " + input.path[0];
      return output.error(
          toolErrorJson(ToolError::kUsage, error + " (see fiscal-host " + see + ")"));
    }
  }
  if (g.port.empty()) {
    return output.error(
        toolErrorJson(ToolError::kUsage,
                      "no port: give --port PORT (a serial device, the simulator's DIR "
                      "or tcp:HOST:PORT)"));
  }
  Connection connection(g, io);
  if (!connection.open(&error)) {
    return output.error(toolErrorJson(ToolError::kPortUnavailable, error));
  }
  if (tree.batch()) return runBatch(g, io, connection);
  PlanOutcome outcome = runPlan(
      connection.client(), plan, [&output](const Json& a, const Step& s) { output.answer(a, s); },
      connection.document());
  if (outcome.error) return output.error(outcome.errorJson());
  return outcome.status;
}

}  // namespace fr::host
