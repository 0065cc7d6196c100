/*
 * Drives the host tool's command line in process and checks what a user and a register would see
 * of it. A typical test starts a scripted register whose lambda chooses the answer to each
 * request, passes its port in the arguments, and calls the tool with string streams in place of
 * the standard ones. It then compares the exit status, the two output streams and the commands or
 * payload bytes that the register recorded. Answers are built by hand, often as zero bytes of the
 * length the command's decoder needs, so a change of an answer's layout shows up here as well.
 */
#include "tools/cli/cli.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <sstream>

#include "tests/support/scripted_register.h"
#include "tools/host/answer_json.h"
#include "tools/host/commands.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

using fr::test::ScriptedRegister;

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool to its end before returning, so the register's events can be read right after.
// Input matters only to batch and is empty by default. The streams' last field stays false, and
// ProgressOfALongWait expects silence without --progress under that setting.
ToolRun run(std::vector<std::string> args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = runHostTool(args, {in, out, err, false});
  return ToolRun{status, out.str(), err.str()};
}

// Parses with exceptions off: a line that is not JSON becomes a discarded value and a test failure
// that prints the line, instead of ending the test with a throw. A blank line fails too. No output
// gives an empty vector, so callers assert the size before they index.
std::vector<Json> jsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(lines.back().is_discarded()) << line;
  }
  return lines;
}

// Puts the connection and cashier options before the command word. The base is taken by value, so
// a table of cases stays as written. Cashier 20 and password 30 are the "14 1e 00 00 00" that
// opens many expected payloads: one byte, then four bytes with the lowest first.
std::vector<std::string> with(std::vector<std::string> base, const std::string& port) {
  base.insert(base.begin(), {"--port", port, "--cashier", "20", "--password", "30"});
  return base;
}

// Lists the commands in order of arrival. Resends are left out because they ask for an earlier
// answer again and carry no new command.
std::vector<uint8_t> commandsOf(const ScriptedRegister& reg) {
  std::vector<uint8_t> c;
  for (const auto& e : reg.events()) {
    if (!e.resend) c.push_back(e.request.command);
  }
  return c;
}

TEST(ToolsCli, MalformedRequestsSendNothing) {
  // Any request fails the test from inside the handler, and the empty string leaves it without an
  // answer.
  ScriptedRegister reg([](const ScriptedRegister::Event&) {
    ADD_FAILURE() << "a request reached the register";
    return std::string();
  });
  // Each entry breaks one rule: an unknown or incomplete command, an option of another command, an
  // option given twice, a comma for the decimal point, too many decimals, a name of 128
  // characters, a missing tax, a character the register's code page lacks, a zero sum or timeout,
  // 30 February, half a byte of hex. A new entry must be wrong in one way only, or it no longer
  // proves its rule.
  const std::vector<std::vector<std::string>> cases = {
      {"frobnicate"},
      {"receipt"},
      {"status", "--price", "1"},
      {"status", "--bogus"},
      {"item", "--name", "ХЛЕБ", "--price", "12,50", "--tax", "1"},
      {"item", "--name", "ХЛЕБ", "--price", "12.50", "--qty", "0.123456789", "--tax", "1"},
      {"item", "--name", std::string(128, 'x'), "--price", "1", "--tax", "1"},
      {"item", "--name", "ХЛЕБ", "--price", "1"},
      {"text", "€"},
      {"cash-in", "abc"},
      {"cash-out", "0"},
      {"receipt", "open", "--type", "gift"},
      {"report", "period", "2026-12-01"},
      {"clock", "set", "2026-02-30T10:00:00"},
      {"table", "write", "cashiers", "5", "--name", "Петров"},
      {"register", "--inn", "1234567890", "--regnum", "0000000001", "--text1", "A", "--text2", "B",
       "--text3", "C", "--tax", "1:vatx:20.00:НДС 20%"},
      {"printer", "raw", "1b 4"},
      {"cash-in", "10.00", "--tax", "1"},
      {"receipt", "open", "--type", "sale", "--type", "purchase"},
      {"--timeout", "0", "status"},
  };
  for (const auto& args : cases) {
    // The valid port, cashier and password are added so that a refusal can only come from the case
    // itself.
    ToolRun r = run(with(args, reg.port()));
    EXPECT_EQ(r.status, kExitBadInput) << args[0];
    // Exactly one newline: the message is a single line, with no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind with position 0 looks at the start of the string only, so this tests the prefix.
    EXPECT_EQ(r.err.rfind("fiscal-host: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Without the cashier header's options.
  ToolRun r = run({"--port", reg.port(), "receipt", "open", "--type", "sale"});
  EXPECT_EQ(r.status, kExitBadInput);
  EXPECT_NE(r.err.find("--cashier"), std::string::npos);
  // The loop's runs used the same register, so this covers them as well.
  EXPECT_EQ(reg.received(), "");
}

// Separates a port that can't be used from one that was not given: a missing device and a tcp
// address without its port number both end with kExitNoRegister, while leaving out --port is bad
// input.
TEST(ToolsCli, UnreachablePortIsOneLine) {
  ToolRun r = run({"--port", "/nonexistent/host", "status"});
  EXPECT_EQ(r.status, kExitNoRegister);
  EXPECT_EQ(r.err, "fiscal-host: cannot open /nonexistent/host: No such file or directory\n");
  r = run({"--port", "tcp:127.0.0.1", "status"});
  EXPECT_EQ(r.status, kExitNoRegister);
  EXPECT_NE(r.err.find("write tcp:HOST:PORT"), std::string::npos) << r.err;
  r = run({"status"});
  EXPECT_EQ(r.status, kExitBadInput);
  EXPECT_NE(r.err.find("--port"), std::string::npos);
}

TEST(ToolsCli, ArgumentsBecomeTheirFrames) {
  struct Case {
    std::vector<std::string> args;
    uint8_t command;
    // The expected payload as hexText prints it: lower-case bytes with a space between them.
    const char* payload;
  };
  // Numbers go lowest byte first. In the item, "33 2b 24 00" is tag 11059 with 36 bytes inside:
  // the name in code page 866 (4 + 4), the price 1250 as "e2 04" (4 + 2), the quantity (4 + 2),
  // the unit (4 + 2), the tax (4 + 1) and the section (4 + 1). Changing any inner value's length
  // changes the 24 too. The receipt's 200.00 is 20000 hundredths, "20 4e". Shifts 9 and 5 go out
  // in the order given.
  const Case cases[] = {
      {{"item", "--name", "ХЛЕБ", "--price", "12.50", "--qty", "2", "--unit", "шт", "--tax", "1",
        "--section", "1"},
       kAddElement,
       "33 2b 24 00 16 2b 04 00 95 8b 85 81 47 2b 02 00 e2 04 0f 2b 02 00 00 02 "
       "4c 2f 02 00 e8 e2 bf 2b 01 00 01 25 2c 01 00 01"},
      {{"receipt", "open", "--type", "sale-return"}, kOpenReceipt, "14 1e 00 00 00 02"},
      {{"receipt", "close", "--cash", "200.00"},
       kCloseReceipt,
       "20 4e 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {{"text", "Спасибо"}, kAddElement, "58 2f 07 00 91 af a0 e1 a8 a1 ae"},
      {{"report", "shifts", "9", "5"}, kReport, "14 1e 00 00 00 06 09 00 05 00"},
      {{"tape", "--from", "120"}, kControlTape, "14 1e 00 00 00 78 00 00 00"},
      {{"printer-setting", "set", "flags", "1"},
       kWritePrinterSetting,
       "14 1e 00 00 00 02 01 00 00 00"},
      {{"printer", "print", "A", "--center", "--bold", "--cut"}, kPrintText, "00 01 00 11 41"},
      {{"raw", "100", "aa", "bb"}, 100, "aa bb"},
      {{"table", "read", "discounts", "7"}, kReadTableEntry, "14 1e 00 00 00 03 07"},
  };
  for (const Case& c : cases) {
    // A new register for each case keeps the events of one command apart from the next. Success
    // without data is enough here, as only the request is checked.
    ScriptedRegister reg(fr::test::answering(
        [](const Request&) { return std::make_pair(uint8_t{0}, std::string()); }));
    ToolRun r = run(with(c.args, reg.port()));
    // Besides the tool's own reads: the open document's state before an
    // element, the printer's after a close.
    std::vector<Request> sent;
    for (const ScriptedRegister::Event& e : reg.events()) {
      const uint8_t command = e.request.command;
      // The first condition keeps a helper command when it is the very one the case is about.
      if (command != c.command && (command == kDocumentState || command == kPrinterStatus)) {
        continue;
      }
      sent.push_back(e.request);
    }
    // An assertion rather than an expectation, because sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u) << c.args[0] << r.err;
    EXPECT_EQ(sent[0].command, c.command) << c.args[0];
    EXPECT_EQ(hexText(sent[0].payload), c.payload) << c.args[0];
  }
}

TEST(ToolsCli, PasswordMayComeFromTheEnvironment) {
  ScriptedRegister reg(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{0}, std::string()); }));
  // The environment belongs to the whole process. The variable is removed before the first check,
  // so a failed assertion can't leave a password behind for later tests.
  setenv("FISCAL_HOST_PASSWORD", "30", 1);
  ToolRun r = run({"--port", reg.port(), "--cashier", "20", "copy", "15"});
  unsetenv("FISCAL_HOST_PASSWORD");
  EXPECT_EQ(r.status, kExitOk) << r.err;
  ASSERT_EQ(reg.events().size(), 1u);
  // The same header as with --password 30, then the document number 15 in four bytes.
  EXPECT_EQ(hexText(reg.events()[0].request.payload), "14 1e 00 00 00 0f 00 00 00");
}

TEST(ToolsCli, ExitStatusFollowsTheAnswerCode) {
  // The handler holds this by reference, so assigning it between the runs changes the next answer.
  uint8_t code = 0;
  ScriptedRegister reg(fr::test::answering([&code](const Request&) {
    // Success has to carry the 29 bytes of status fields that the tool decodes; a refusal carries
    // none.
    return std::make_pair(code, code == 0 ? std::string(29, '\0') : std::string());
  }));
  ToolRun r = run({"--port", reg.port(), "--json", "status"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out.find(R"({"command":16,"request":"status",)"), 0u) << r.out;
  EXPECT_NE(r.out.find(R"("fields":{"shiftOpen":false,)"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

  code = 13;
  r = run({"--port", reg.port(), "status"});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(r.out, "status: 13 no serial number set\n");
}

// The first query is refused with 13 and the other two are still sent. One refusal is enough to
// make the exit status kExitRefused.
TEST(ToolsCli, IndependentQueriesAllRun) {
  ScriptedRegister reg(fr::test::answering([](const Request& q) {
    if (q.command == kModelInfo) return std::make_pair(uint8_t{13}, std::string());
    // The length fits the command: 3 bytes make the version 0.0.0 checked below, 27 serve the
    // device identity.
    return std::make_pair(uint8_t{0}, std::string(q.command == kProgramVersion ? 3 : 27, '\0'));
  }));
  ToolRun r = run({"--port", reg.port(), "info"});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(commandsOf(reg), (std::vector<uint8_t>{kModelInfo, kDeviceIdentity, kProgramVersion}));
  EXPECT_NE(r.out.find("program version: 0 success\n  version: 0.0.0\n"), std::string::npos)
      << r.out;
}

TEST(ToolsCli, OneShotDocumentIsCancelledWhenItsCloseIsRefused) {
  ScriptedRegister refusing(fr::test::answering([](const Request& q) {
    // The refusal's data names the missing field by its tag, lowest byte first: "0d 2b" is 11021,
    // which the tool prints as the cashier name.
    if (q.command == kCloseShiftOpen) return std::make_pair(uint8_t{37}, parseHex("0d 2b").value());
    return std::make_pair(uint8_t{0}, std::string());
  }));
  ToolRun r = run(with({"shift", "open"}, refusing.port()));
  EXPECT_EQ(r.status, kExitRefused);
  // The open succeeded, so the refused close would leave a document open on the register; the
  // cancel removes it.
  EXPECT_EQ(commandsOf(refusing),
            (std::vector<uint8_t>{kOpenShift, kCloseShiftOpen, kCancelDocument}));
  EXPECT_NE(r.out.find("missing: cashier name"), std::string::npos) << r.out;

  // A refused open leaves nothing to cancel.
  ScriptedRegister closed(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{26}, std::string()); }));
  r = run(with({"shift", "open"}, closed.port()));
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(commandsOf(closed), (std::vector<uint8_t>{kOpenShift}));

  ScriptedRegister fine(fr::test::answering([](const Request& q) {
    return std::make_pair(uint8_t{0},
                          q.command == kCloseShiftOpen ? std::string(14, '\0') : std::string());
  }));
  r = run(with({"shift", "open"}, fine.port()));
  EXPECT_EQ(r.status, kExitOk);
  // The printer is read after the close, to tell whether it printed.
  EXPECT_EQ(commandsOf(fine), (std::vector<uint8_t>{kOpenShift, kCloseShiftOpen, kPrinterStatus}));
}

// A preview opens a registration, adds its elements, asks for the preview and cancels, even when
// each step succeeds.
TEST(ToolsCli, RegistrationPreviewAlwaysCancels) {
  ScriptedRegister reg(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{0}, std::string()); }));
  ToolRun r = run(with({"register-preview", "--inn", "1234567890", "--regnum", "0000000001",
                        "--text1", "ООО Ромашка", "--text2", "Москва", "--text3", "Магазин",
                        "--tax", "1:vat20:20.00:НДС 20%", "--tax", "2:none:0:БЕЗ НДС"},
                       reg.port()));
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(commandsOf(reg), (std::vector<uint8_t>{kOpenRegistration, kAddElement, kAddElement,
                                                   kAddElement, kAddElement, kAddElement,
                                                   kPreviewRegistration, kCancelDocument}));
  // Index 0 is the open, 1 to 3 are the texts, 4 and 5 the two taxes, 6 the preview and 7 the
  // cancel. Adding an element to the command line moves the indexes used below.
  std::vector<ScriptedRegister::Event> e = reg.events();
  EXPECT_EQ(e[6].request.payload.size(), 28u);
  // "vat20" is the tax included in the price: kind byte 1 in 13102.
  const std::string kindIncluded("\x2E\x33\x01\x00\x01", 5);
  EXPECT_NE(e[4].request.payload.find(kindIncluded), std::string::npos);
}

TEST(ToolsCli, TraceAnnotatesFramesAndHidesThePassword) {
  ScriptedRegister reg(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{47}, std::string()); }));
  // 305419896 is 0x12345678, sent as 78 56 34 12, a run of bytes that is easy to search for in the
  // trace.
  ToolRun r = run({"--port", reg.port(), "--trace", "--cashier", "1", "--password", "305419896",
                   "receipt", "open", "--type", "sale"});
  EXPECT_EQ(r.status, kExitRefused);
  // The length 11 is one byte of command, four of id and six of payload. In the answer below, 5 is
  // one byte of code and four of id, with no data.
  EXPECT_NE(r.err.find(">> 04 | len 0b 00 (11) | cmd 15 (21 open receipt) | id "),
            std::string::npos)
      << r.err;
  // Only the four password bytes are starred; the cashier 01 before them and the receipt type 00
  // after them stay readable.
  EXPECT_NE(r.err.find("| payload 01 ** ** ** ** 00 | crc "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("78 56 34 12"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("<< 04 | len 05 00 (5) | code 2f (47 payments below the total) | id "),
            std::string::npos)
      << r.err;
  // The trace goes to standard error, so standard output holds the answer alone.
  EXPECT_EQ(r.out, "open receipt: 47 payments below the total\n");
}

// With --json the tool's own failures are JSON objects on standard output
// too, each with a stable name and its exit status, one line each.
TEST(ToolsCli, JsonCoversTheToolsOwnErrors) {
  // A register that never answers, for the waits that must run out. The usage cases end before
  // anything is sent.
  ScriptedRegister silent([](const ScriptedRegister::Event&) { return std::string(); });
  struct Case {
    std::vector<std::string> args;
    const char* error;
    int status;
  };
  // The short timeout and the single retry in the last case keep the wait for NO_ANSWER brief.
  const Case cases[] = {
      {{"--json", "--port", silent.port(), "item", "--bogus"}, "USAGE", kExitBadInput},
      {{"--json", "--port", silent.port(), "receipt"}, "USAGE", kExitBadInput},
      {{"--json", "status"}, "USAGE", kExitBadInput},
      {{"--json", "--port", "/nonexistent/host", "status"}, "PORT_UNAVAILABLE", kExitNoRegister},
      {{"--json", "--port", silent.port(), "--timeout", "50", "--retries", "1", "status"},
       "NO_ANSWER",
       kExitNoRegister},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.error << r.err;
    std::vector<Json> lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["error"], c.error) << r.out;
    EXPECT_EQ(lines[0]["exitStatus"], c.status);
    EXPECT_FALSE(lines[0]["text"].get<std::string>().empty());
  }
  // Once a request has been sent, its failure also says which one it was. Closing a receipt needs
  // no cashier or password, so neither is given.
  ToolRun r = run(
      {"--json", "--port", silent.port(), "--timeout", "50", "--retries", "0", "receipt", "close"});
  std::vector<Json> lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["command"], kCloseReceipt);
  EXPECT_EQ(lines[0]["request"], "close receipt");
}

// Each command's help is its own; help CMD says the same.
TEST(ToolsCli, HelpOfOneCommand) {
  ToolRun item = run({"item", "--help"});
  EXPECT_EQ(item.status, kExitOk);
  EXPECT_NE(item.out.find("Usage: fiscal-host item [OPTIONS]"), std::string::npos) << item.out;
  EXPECT_NE(item.out.find("--discount-sum"), std::string::npos);
  // Nothing of the other commands.
  EXPECT_EQ(item.out.find("--type"), std::string::npos) << item.out;
  EXPECT_EQ(item.out.find("batch"), std::string::npos) << item.out;
  // A ceiling, not an exact count: the help may gain a few lines, but not the text of other
  // commands.
  EXPECT_LT(std::count(item.out.begin(), item.out.end(), '\n'), 30);
  ToolRun help = run({"help", "item"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_EQ(help.out, item.out);
  EXPECT_NE(run({"help", "receipt", "open"}).out.find("--type TYPE"), std::string::npos);
  EXPECT_EQ(run({"help", "nothing"}).status, kExitBadInput);
  ToolRun all = run({"--help"});
  EXPECT_NE(all.out.find("Exit status"), std::string::npos);
  EXPECT_NE(all.out.find("counters"), std::string::npos);
}

// batch: one result a line for each request line, the caller's ref echoed,
// a malformed line answered without stopping the session.
TEST(ToolsCli, BatchAnswersEachLine) {
  // Refuses every element with 45 and accepts everything else, so the first item that is really
  // sent loses the receipt.
  ScriptedRegister reg(fr::test::answering([](const Request& q) {
    if (q.command == kAddElement) return std::make_pair(uint8_t{45}, std::string());
    return std::make_pair(uint8_t{0},
                          q.command == kShortStatus ? std::string(29, '\0') : std::string());
  }));
  // Seven lines go in and six results come out, since the blank one is passed over. Results 0 to 5
  // answer the status, the line that isn't JSON, the receipt's open, tax 9, tax 3 and the cash-in.
  ToolRun r = run({"--port", reg.port(), "--cashier", "20", "--password", "30", "batch"},
                  "{\"command\": \"status\", \"ref\": \"a\"}\n"
                  "not json\n"
                  "\n"
                  "{\"command\": \"receipt open\", \"type\": \"sale\", \"ref\": 2}\n"
                  "{\"command\": \"item\", \"name\": \"X\", \"price\": 1.5, \"tax\": 9}\n"
                  "{\"command\": \"item\", \"name\": \"X\", \"price\": 1.5, \"tax\": 3}\n"
                  "{\"command\": \"cash-in\", \"words\": [\"5.00\"], \"cashier\": 3}\n");
  // The session ended normally, and that is all its own exit status tells. Failures of single
  // lines are in each result's exitStatus.
  EXPECT_EQ(r.status, kExitOk) << r.err;
  std::vector<Json> lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0]["ref"], "a");
  EXPECT_EQ(lines[0]["exitStatus"], 0);
  EXPECT_EQ(lines[0]["answers"][0]["command"], kShortStatus);
  EXPECT_EQ(lines[1]["error"], "BAD_REQUEST");
  EXPECT_EQ(lines[1]["exitStatus"], kExitBadInput);
  // The ref comes back with its JSON type: the number 2, not a string.
  EXPECT_EQ(lines[2]["ref"], 2);
  EXPECT_EQ(lines[3]["error"], "BAD_REQUEST");  // tax 9: refused before sending
  EXPECT_EQ(lines[4]["exitStatus"], kExitRefused);
  // The refused element took the open receipt with it, and the caller has to learn that from this
  // flag.
  EXPECT_EQ(lines[4]["documentDropped"], true);
  EXPECT_EQ(lines[4]["answers"][0]["name"], "TAX_RATE_NOT_FOUND");
  EXPECT_EQ(lines[5]["exitStatus"], kExitOk);
  // The request's own cashier wins over the session's.
  EXPECT_EQ(commandsOf(reg), (std::vector<uint8_t>{kShortStatus, kOpenReceipt, kAddElement,
                                                   kOpenDeposit, kCloseDeposit, kPrinterStatus}));
  // Event 3 is kOpenDeposit, whose first payload byte is the cashier: 3 from the line, not the
  // session's 20.
  EXPECT_EQ(reg.events()[3].request.payload[0], '\x03');
}

// An element the open document would refuse is not sent: the register
// would drop the document. The tool knows the open document from the
// session, or asks for its state first.
TEST(ToolsCli, AnElementTheOpenDocumentRefusesIsNotSent) {
  std::atomic<char> openType{3};  // read by the register's thread
  ScriptedRegister reg(fr::test::answering([&openType](const Request& q) {
    if (q.command == kDocumentState) {
      return std::make_pair(uint8_t{0}, std::string(1, openType.load()));
    }
    return std::make_pair(uint8_t{0}, std::string());
  }));
  struct Case {
    std::vector<std::string> args;
    uint8_t openType;
    // Expected commands of this case alone. The last one tells the outcome: kAddElement means the
    // element went out, kDocumentState that the tool stopped after asking.
    std::vector<uint8_t> sent;
  };
  // The same cashier name is refused in document type 3 and sent in type 7, so the type decides
  // and not the element. Type 3 still takes a text line.
  const Case cases[] = {
      // An open receipt keeps the name it was opened with.
      {{"--json", "cashier-name", "Иванов"}, 3, {kDocumentState}},
      {{"--json", "cashier-name", "Иванов"}, 7, {kDocumentState, kAddElement}},
      {{"--json", "item", "--name", "X", "--price", "1.00", "--tax", "1"}, 1, {kDocumentState}},
      {{"--json", "text", "Спасибо"}, 3, {kDocumentState, kAddElement}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + std::to_string(c.openType));
    openType = static_cast<char>(c.openType);
    // The cases share one register, so the commands of earlier cases are counted here and cut off
    // below.
    const size_t before = commandsOf(reg).size();
    ToolRun r = run(with(c.args, reg.port()));
    std::vector<uint8_t> sent = commandsOf(reg);
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(sent, c.sent);
    std::vector<Json> lines = jsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    if (c.sent.back() == kAddElement) {
      EXPECT_EQ(r.status, kExitOk) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, kExitBadInput);
    EXPECT_EQ(lines.back()["error"], "ELEMENT_REFUSED") << r.out;
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
  }
  // In a session the receipt's open says what is open: no state asked.
  const size_t before = commandsOf(reg).size();
  ToolRun b = run(with({"batch"}, reg.port()),
                  "{\"command\": \"receipt open\", \"type\": \"sale\"}\n"
                  "{\"command\": \"cashier-name\", \"words\": [\"Иванов\"]}\n");
  std::vector<Json> lines = jsonLines(b.out);
  ASSERT_EQ(lines.size(), 2u) << b.out;
  EXPECT_EQ(lines[1]["error"], "ELEMENT_REFUSED");
  // The refusal points to an element that can be used instead, the text line that the table above
  // shows type 3 accepting.
  EXPECT_NE(lines[1]["text"].get<std::string>().find("12120 text line"), std::string::npos);
  // One more command than before: the receipt's open. Neither a state request nor the element
  // followed it.
  EXPECT_EQ(commandsOf(reg).size(), before + 1);
}

// A document open refused with a printer error may come from the printer
// state the register saw last: the tool reads the printer (192) and, when
// it is ready, sends the open once more.
TEST(ToolsCli, AnOpenRefusedByThePrinterIsSentAgainOnceThePrinterReadsReady) {
  // 0 is a ready printer, 53 one that still reports an error.
  for (uint8_t printer : {uint8_t{0}, uint8_t{53}}) {
    SCOPED_TRACE(static_cast<int>(printer));
    int opens = 0;
    ScriptedRegister reg(fr::test::answering([&](const Request& q) {
      if (q.command == kPrinterStatus) return std::make_pair(printer, std::string());
      // Only the first open is refused, as the count rises for opens alone. A second open would
      // succeed with printer 53 too, so the commands checked below prove that the tool did not try
      // it.
      if (q.command == kOpenReceipt && ++opens == 1)
        return std::make_pair(uint8_t{54}, std::string());
      return std::make_pair(uint8_t{0}, std::string());
    }));
    ToolRun r = run(with({"--json", "receipt", "open", "--type", "sale"}, reg.port()));
    std::vector<Json> lines = jsonLines(r.out);
    if (printer == 0) {
      EXPECT_EQ(r.status, kExitOk) << r.out;
      EXPECT_EQ(commandsOf(reg),
                (std::vector<uint8_t>{kOpenReceipt, kPrinterStatus, kOpenReceipt}));
      // One line for each answer: the refused open marked as retried, the printer's state, then
      // the open that succeeded.
      ASSERT_EQ(lines.size(), 3u) << r.out;
      EXPECT_EQ(lines[0]["code"], 54);
      EXPECT_EQ(lines[0]["retried"], true);
      EXPECT_EQ(lines[2]["code"], 0);
    } else {
      EXPECT_EQ(r.status, kExitRefused) << r.out;
      EXPECT_EQ(commandsOf(reg), (std::vector<uint8_t>{kOpenReceipt, kPrinterStatus}));
      ASSERT_EQ(lines.size(), 2u) << r.out;
      EXPECT_FALSE(lines[0].contains("retried"));
    }
  }
}

// A close answered 0 stored the document; whether its end reached the
// paper the printer tells when read right after. The tool says it in the
// close's answer, and the exit status stays that of the stored document.
TEST(ToolsCli, APrinterErrorAfterACloseIsSaidWithTheStoredDocument) {
  // The document number starts at byte 0 with its lowest byte, so setting that byte to 16 is
  // enough.
  std::string close(32, '\0');
  close[0] = 16;  // document 16
  ScriptedRegister reg(fr::test::answering([&close](const Request& q) {
    if (q.command == kPrinterStatus) return std::make_pair(uint8_t{54}, std::string());
    return std::make_pair(uint8_t{0}, q.command == kCloseReceipt ? close : std::string());
  }));
  ToolRun r = run(with({"--json", "receipt", "close"}, reg.port()));
  EXPECT_EQ(r.status, kExitOk) << r.out;
  std::vector<Json> lines = jsonLines(r.out);
  // The printer's answer gets no line of its own here; it is folded into the close's object.
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0]["fields"]["docNumber"], 16);
  EXPECT_EQ(lines[0]["printerAfterClose"]["code"], 54);
  EXPECT_EQ(lines[0]["printerAfterClose"]["name"], "PAPER_OUT");
  // The second run checks the plain text, where the number of the suggested copy is the docNumber
  // from the close.
  r = run(with({"receipt", "close"}, reg.port()));
  EXPECT_NE(r.out.find("the receipt is stored, but its end may be missing from the paper; print "
                       "a copy (copy 16)"),
            std::string::npos)
      << r.out;
}

// A slow answer is said on standard error once it passes a second, and at
// each request for the last answer.
TEST(ToolsCli, ProgressOfALongWait) {
  ScriptedRegister silent([](const ScriptedRegister::Event&) { return std::string(); });
  // 1200 ms is just past the second after which a notice is due, so the first wait already
  // produces one. The single retry then gives "1 of 1".
  ToolRun r =
      run({"--port", silent.port(), "--progress", "--timeout", "1200", "--retries", "1", "status"});
  EXPECT_EQ(r.status, kExitNoRegister);
  EXPECT_EQ(r.err.rfind("fiscal-host: waiting for the answer to status (16), ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("asked again with 0x05 (1 of 1)"), std::string::npos) << r.err;
  // Without --progress and without a terminal, nothing but the failure.
  r = run({"--port", silent.port(), "--timeout", "1200", "--retries", "0", "status"});
  EXPECT_EQ(r.err.find("waiting"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace fr::host
