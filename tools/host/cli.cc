/*
 * Runs one invocation of the tool from the command line to the exit status. The arguments are
 * parsed and made into a complete plan before the port is opened, so bad input is reported with
 * nothing sent. A session then sends the plan's steps in order and prints each answer, while the
 * executor decides from the answer codes whether to go on, stop or cancel the open document. A
 * missing answer ends the run at once, whatever was still planned.
 */
#include "tools/host/cli.h"

#include <sys/stat.h>

#include "tools/host/cli_args.h"
#include "tools/host/cli_plans.h"
#include "tools/host/commands.h"
#include "tools/host/frame_trace.h"
#include "tools/host/host_client.h"
#include "tools/host/serial_line.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

bool isDirectory(const std::string& path) {
  struct stat st;
  // A path that cannot be examined counts as no directory, so it is passed on unchanged and
  // SerialLine::open reports the problem.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The tool's one line on standard error for a failure, then its status.
int failure(std::ostream& err, const std::string& error, ExitStatus status) {
  err << "fiscal-host: " << error << "\n";
  return status;
}

// The options of the exchange itself.
bool clientOptions(const CommandLine& line, ClientOptions* out, std::string* error) {
  ClientOptions o;
  if (std::optional<std::string> t = line.value("timeout")) {
    // Zero is rejected for the timeout but accepted for the retries below, where it is a valid
    // choice.
    if (std::optional<uint64_t> v = parseUnsigned(*t, 600000); v && *v > 0) {
      o.timeoutMs = static_cast<int>(*v);
    } else {
      *error = "bad value '" + *t + "' for --timeout (milliseconds, 1 to 600000)";
      return false;
    }
  }
  if (std::optional<std::string> r = line.value("retries")) {
    if (std::optional<uint64_t> v = parseUnsigned(*r, 100)) {
      o.resendAttempts = static_cast<int>(*v);
    } else {
      *error = "bad value '" + *r + "' for --retries (0 to 100)";
      return false;
    }
  }
  *out = o;
  return true;
}

class Session {
 public:
  Session(HostClient& client, bool json, std::ostream& out)
      : client_(client), json_(json), out_(out) {}

  // Sends one step and shows its answer; false when no answer came.
  bool run(const Step& step, uint8_t* code, std::string* error) {
    return show(client_.call(step.command, step.payload), step.command, step.kind, code, error);
  }

  bool lastAnswer(uint8_t* code, std::string* error) {
    // The repeated answer does not tell which command it belongs to, so it is shown as raw bytes
    // and not decoded into fields.
    return show(client_.lastAnswer(), kResendByte, AnswerKind::kBytes, code, error);
  }

 private:
  // Shows the answer and gives its code; false with *error when none came.
  bool show(const CallResult& r, uint8_t command, AnswerKind kind, uint8_t* code,
            std::string* error) {
    if (!r.answered()) {
      *error = r.error;
      return false;
    }
    Value v = describeAnswer(command, kind, r.answer);
    out_ << (json_ ? v.json() + "\n" : answerText(v));
    // Flushed per answer so that it is visible before the next request goes out, which may wait
    // for its whole timeout.
    out_.flush();
    *code = r.answer.code;
    return true;
  }

  HostClient& client_;
  bool json_;
  std::ostream& out_;
};

// Returns the exit status of the whole plan. For a plan of open, add, close with kCancelOnFailure,
// a refused add breaks the loop at i = 1, the cancel is sent, and the result is kExitRefused.
int execute(const Plan& plan, Session& session, std::ostream& err) {
  std::string error;
  uint8_t code = 0;
  if (plan.lastAnswer) {
    if (!session.lastAnswer(&code, &error)) return failure(err, error, kExitNoRegister);
    return code == 0 ? kExitOk : kExitRefused;
  }
  int status = kExitOk;
  bool opened = false;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    if (!session.run(plan.steps[i], &code, &error)) {
      // The state of the register is not known now, so nothing more is sent.
      return failure(err, error, kExitNoRegister);
    }
    if (code != 0) {
      // Later successes do not reset the status, so one refusal among independent queries still
      // shows in the exit status.
      status = kExitRefused;
      if (plan.independent) continue;
      break;
    }
    // Reached only with code 0. If the first step was refused there is no document of ours to
    // cancel, and a cancel could hit one opened earlier.
    if (i == 0) opened = true;
  }
  bool cancel = opened && ((plan.cleanup == Plan::Cleanup::kCancelOnFailure && status != kExitOk) ||
                           plan.cleanup == Plan::Cleanup::kCancelAtEnd);
  if (cancel) {
    if (!session.run(Step{kCancelDocument, {}, AnswerKind::kNone}, &code, &error)) {
      return failure(err, error, kExitNoRegister);
    }
    // After a refusal the refused step decides the status; the preview's
    // own cancel counts like any step.
    if (status == kExitOk && code != 0) status = kExitRefused;
  }
  return status;
}

}  // namespace

int runHostTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine line;
  std::string error;
  if (!line.parse(args, &error)) return failure(err, error, kExitBadInput);
  if (line.has("help") || (line.words().size() == 1 && line.words()[0] == "help")) {
    out << usageText();
    return kExitOk;
  }
  Plan plan;
  ClientOptions options;
  // Must stay ahead of opening the port: kExitBadInput promises that nothing was sent.
  if (!makePlan(line, &plan, &error) || !clientOptions(line, &options, &error)) {
    return failure(err, error, kExitBadInput);
  }
  std::optional<std::string> port = line.value("port");
  if (!port) {
    return failure(err, "no port: give --port PATH (a serial device or the simulator's DIR)",
                   kExitBadInput);
  }
  // For a directory the line is its entry named host, so "--port sim" opens "sim/host".
  std::string path = isDirectory(*port) ? *port + "/host" : *port;
  std::unique_ptr<SerialLine> serial = SerialLine::open(path, &error);
  if (!serial) return failure(err, error, kExitNoRegister);
  HostClient client(*serial, options);
  if (line.has("trace")) {
    // err is captured by reference, which holds because the client does not outlive this call.
    // Trace lines go there so that standard output carries answers only.
    client.setObserver([&err](const LineEvent& e) { err << traceLine(e) << "\n"; });
  }
  Session session(client, line.has("json"), out);
  return execute(plan, session, err);
}

}  // namespace fr::host
