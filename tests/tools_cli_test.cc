/*
 * Runs the host command-line tool inside the test process and checks it from the outside: its exit
 * status, the text on its two output streams and the frames that arrive at the other end of the
 * port. The register is a ScriptedRegister, whose callback gets a request or a resend and returns
 * the bytes to send back, an empty string meaning silence. A test builds the script first, since
 * its port goes into the arguments, then calls run(), then reads what the register recorded.
 * Expected payloads are written as hex text, so they pin the byte layout and not just the
 * library's own round trip.
 */
#include "tools/cli/cli.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "tests/support/scripted_register.h"
#include "tools/host/answer_json.h"
#include "tools/host/commands.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

using fr::test::ScriptedRegister;

// What one run leaves behind. Both streams are kept whole and apart, because tests check that a
// message lands on the right one and that the other stays empty.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// The arguments start at the first option or command word, without a program name. The input
// string is the whole of standard input, which the batch test uses for its request lines. The last
// member is false so that the run counts as having no terminal; ProgressOfALongWait depends on
// that when it expects no waiting messages.
ToolRun run(std::vector<std::string> args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = runHostTool(args, {in, out, err, false});
  return ToolRun{status, out.str(), err.str()};
}

// Parsing is done with exceptions off, so a line that is not JSON becomes a discarded value and
// fails the check with its text. It stays in the result, which keeps the line count and the
// indexes true to the output. An empty line fails too, being no JSON value.
std::vector<Json> jsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(lines.back().is_discarded()) << line;
  }
  return lines;
}

// Puts the port and the login in front of the command words, where the tool takes its global
// options. Cashier 20 and password 30 are the bytes 14 and 1e 00 00 00 that open many of the
// expected payloads below.
std::vector<std::string> with(std::vector<std::string> base, const std::string& port) {
  base.insert(base.begin(), {"--port", port, "--cashier", "20", "--password", "30"});
  return base;
}

// Requests in order of arrival. Resends are left out, so a slow answer that made the client ask
// again does not change the list a test compares.
std::vector<uint8_t> commandsOf(const ScriptedRegister& reg) {
  std::vector<uint8_t> c;
  for (const auto& e : reg.events()) {
    if (!e.resend) c.push_back(e.request.command);
  }
  return c;
}

TEST(ToolsCli, MalformedRequestsSendNothing) {
  // Reached only if a check lets something through. The one register serves the whole table, so
  // the failure shows up whichever case caused it.
  ScriptedRegister reg([](const ScriptedRegister::Event&) {
    ADD_FAILURE() << "a request reached the register";
    return std::string();
  });
  // Each row has one thing wrong, among them a decimal comma, nine fraction digits, a name of 128
  // bytes where 127 is the limit, a character CP866 does not have, a day that February lacks, half
  // a byte of hex, an option of another command and an option given twice. Keep new rows correct
  // in everything else, or the wrong check may be the one that answers.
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
    // with() supplies port and login, so a missing one cannot be the reason for the refusal.
    ToolRun r = run(with(args, reg.port()));
    EXPECT_EQ(r.status, kExitBadInput) << args[0];
    // One newline means one line of message. The rfind from position 0 below can match only at the
    // start, so it is a prefix test.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("fiscal-host: ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Without the cashier header's options.
  ToolRun r = run({"--port", reg.port(), "receipt", "open", "--type", "sale"});
  EXPECT_EQ(r.status, kExitBadInput);
  EXPECT_NE(r.err.find("--cashier"), std::string::npos);
  // Looks at the raw bytes after the last run, so it covers the table and the run without a
  // cashier, and would also show bytes that never made a complete request.
  EXPECT_EQ(reg.received(), "");
}

TEST(ToolsCli, UnreachablePortIsOneLine) {
  // A path that cannot be opened is reported with the system's own reason.
  ToolRun r = run({"--port", "/nonexistent/host", "status"});
  EXPECT_EQ(r.status, kExitNoRegister);
  EXPECT_EQ(r.err, "fiscal-host: cannot open /nonexistent/host: No such file or directory\n");
  // An address without its port part has no system error to quote, so the message shows the form
  // to write. The status is still that of a register that cannot be reached.
  r = run({"--port", "tcp:127.0.0.1", "status"});
  EXPECT_EQ(r.status, kExitNoRegister);
  EXPECT_NE(r.err.find("write tcp:HOST:PORT"), std::string::npos) << r.err;
  // Leaving out --port altogether is a mistake in the arguments and gets the other status.
  r = run({"status"});
  EXPECT_EQ(r.status, kExitBadInput);
  EXPECT_NE(r.err.find("--port"), std::string::npos);
}

TEST(ToolsCli, ArgumentsBecomeTheirFrames) {
  struct Case {
    std::vector<std::string> args;
    uint8_t command;
    const char* payload;
  };
  // Numbers go out low byte first. In the first row the price 12.50 becomes 1250, or 04e2, sent as
  // e2 04 behind its tag and length; the quantity 2 is 00 02, no fraction digits and then the
  // value; and the outer length 24 00 counts the 36 bytes after it. In the print row the flags
  // byte 11 is bold 01 plus cut 10. Item, text, close and print payloads carry no login although
  // with() passes one.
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
    // A new register for each row, so that its request is event 0. The empty success answer is
    // enough here, since only the frame sent is checked and not the exit status.
    ScriptedRegister reg(fr::test::answering(
        [](const Request&) { return std::make_pair(uint8_t{0}, std::string()); }));
    ToolRun r = run(with(c.args, reg.port()));
    // Stops the test when nothing or too much was sent, because the next line reads the first
    // event.
    ASSERT_EQ(reg.events().size(), 1u) << c.args[0] << r.err;
    const Request q = reg.events()[0].request;
    EXPECT_EQ(q.command, c.command) << c.args[0];
    EXPECT_EQ(hexText(q.payload), c.payload) << c.args[0];
  }
}

TEST(ToolsCli, PasswordMayComeFromTheEnvironment) {
  ScriptedRegister reg(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{0}, std::string()); }));
  // There is no --password among the arguments below, so the 1e 00 00 00 in the payload can only
  // come from here.
  setenv("FISCAL_HOST_PASSWORD", "30", 1);
  ToolRun r = run({"--port", reg.port(), "--cashier", "20", "copy", "15"});
  // Cleared before the checks: a failing ASSERT returns from the test at once, and the variable
  // would then stay set for the tests that run after it in this process.
  unsetenv("FISCAL_HOST_PASSWORD");
  EXPECT_EQ(r.status, kExitOk) << r.err;
  ASSERT_EQ(reg.events().size(), 1u);
  EXPECT_EQ(hexText(reg.events()[0].request.payload), "14 1e 00 00 00 0f 00 00 00");
}

TEST(ToolsCli, ExitStatusFollowsTheAnswerCode) {
  // The script holds this by reference, so assigning to it later changes the answers of the same
  // register between two runs.
  uint8_t code = 0;
  ScriptedRegister reg(fr::test::answering([&code](const Request&) {
    // A successful status needs its 29 bytes of data to be decoded; zeros give a closed shift, the
    // shiftOpen false expected below. A refusal carries only its code.
    return std::make_pair(code, code == 0 ? std::string(29, '\0') : std::string());
  }));
  ToolRun r = run({"--port", reg.port(), "--json", "status"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out.find(R"({"command":16,"request":"status",)"), 0u) << r.out;
  EXPECT_NE(r.out.find(R"("fields":{"shiftOpen":false,)"), std::string::npos) << r.out;
  // The whole JSON result is one line, so that a caller can read the output line by line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

  code = 13;
  r = run({"--port", reg.port(), "status"});
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(r.out, "status: 13 no serial number set\n");
}

TEST(ToolsCli, IndependentQueriesAllRun) {
  // The first of the three queries is refused and the other two succeed. The data sizes, 3 bytes
  // for the version and 27 for the identity, are what lets those answers be decoded.
  ScriptedRegister reg(fr::test::answering([](const Request& q) {
    if (q.command == kModelInfo) return std::make_pair(uint8_t{13}, std::string());
    return std::make_pair(uint8_t{0}, std::string(q.command == kProgramVersion ? 3 : 27, '\0'));
  }));
  ToolRun r = run({"--port", reg.port(), "info"});
  // One refusal decides the exit status even though later queries succeeded, while their results
  // are still printed.
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(commandsOf(reg), (std::vector<uint8_t>{kModelInfo, kDeviceIdentity, kProgramVersion}));
  EXPECT_NE(r.out.find("program version: 0 success\n  version: 0.0.0\n"), std::string::npos)
      << r.out;
}

TEST(ToolsCli, OneShotDocumentIsCancelledWhenItsCloseIsRefused) {
  ScriptedRegister refusing(fr::test::answering([](const Request& q) {
    // The two data bytes are the tag 2b0d, low byte first, the same tag that starts a cashier name
    // element. The tool turns it into the "missing: cashier name" line.
    if (q.command == kCloseShiftOpen) return std::make_pair(uint8_t{37}, parseHex("0d 2b").value());
    return std::make_pair(uint8_t{0}, std::string());
  }));
  ToolRun r = run(with({"shift", "open"}, refusing.port()));
  EXPECT_EQ(r.status, kExitRefused);
  // The open succeeded, so a document is pending when the close is refused. The cancel has to
  // follow, or that document would stay open for the next command to run into.
  EXPECT_EQ(commandsOf(refusing),
            (std::vector<uint8_t>{kOpenShift, kCloseShiftOpen, kCancelDocument}));
  EXPECT_NE(r.out.find("missing: cashier name"), std::string::npos) << r.out;

  // A refused open leaves nothing to cancel.
  ScriptedRegister closed(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{26}, std::string()); }));
  r = run(with({"shift", "open"}, closed.port()));
  EXPECT_EQ(r.status, kExitRefused);
  EXPECT_EQ(commandsOf(closed), (std::vector<uint8_t>{kOpenShift}));

  // With both steps accepted no cancel may be sent. The close needs 14 bytes of data for its
  // answer to be decoded.
  ScriptedRegister fine(fr::test::answering([](const Request& q) {
    return std::make_pair(uint8_t{0},
                          q.command == kCloseShiftOpen ? std::string(14, '\0') : std::string());
  }));
  r = run(with({"shift", "open"}, fine.port()));
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(commandsOf(fine), (std::vector<uint8_t>{kOpenShift, kCloseShiftOpen}));
}

TEST(ToolsCli, RegistrationPreviewAlwaysCancels) {
  ScriptedRegister reg(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{0}, std::string()); }));
  ToolRun r = run(with({"register-preview", "--inn", "1234567890", "--regnum", "0000000001",
                        "--text1", "ООО Ромашка", "--text2", "Москва", "--text3", "Магазин",
                        "--tax", "1:vat20:20.00:НДС 20%", "--tax", "2:none:0:БЕЗ НДС"},
                       reg.port()));
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // Five elements stand between open and preview: three texts and two tax rates. The cancel comes
  // last although the register accepted everything, so a preview leaves no registration open.
  EXPECT_EQ(commandsOf(reg), (std::vector<uint8_t>{kOpenRegistration, kAddElement, kAddElement,
                                                   kAddElement, kAddElement, kAddElement,
                                                   kPreviewRegistration, kCancelDocument}));
  std::vector<ScriptedRegister::Event> e = reg.events();
  // Event 6 is the preview. Its 28 bytes are a taxpayer number field of 12 and a registration
  // number field of 16.
  EXPECT_EQ(e[6].request.payload.size(), 28u);
  // "vat20" is the tax included in the price: kind byte 1 in 13102.
  const std::string kindIncluded("\x2E\x33\x01\x00\x01", 5);
  // Event 4 is the first tax rate, after the open and the three texts.
  EXPECT_NE(e[4].request.payload.find(kindIncluded), std::string::npos);
}

TEST(ToolsCli, TraceAnnotatesFramesAndHidesThePassword) {
  ScriptedRegister reg(fr::test::answering(
      [](const Request&) { return std::make_pair(uint8_t{47}, std::string()); }));
  // The password is 0x12345678, so its wire bytes would be 78 56 34 12, a sequence easy to search
  // the trace for.
  ToolRun r = run({"--port", reg.port(), "--trace", "--cashier", "1", "--password", "305419896",
                   "receipt", "open", "--type", "sale"});
  EXPECT_EQ(r.status, kExitRefused);
  // The length 11 is one byte of command, four of id and six of payload. The match stops before
  // the id, whose value the test does not fix.
  EXPECT_NE(r.err.find(">> 04 | len 0b 00 (11) | cmd 15 (21 open receipt) | id "),
            std::string::npos)
      << r.err;
  // The masked payload keeps its shape: cashier 01, four hidden password bytes, then 00 for a
  // sale.
  EXPECT_NE(r.err.find("| payload 01 ** ** ** ** 00 | crc "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("78 56 34 12"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("<< 04 | len 05 00 (5) | code 2f (47 payments below the total) | id "),
            std::string::npos)
      << r.err;
  // The trace goes to standard error only, so standard output holds just the result.
  EXPECT_EQ(r.out, "open receipt: 47 payments below the total\n");
}

// With --json the tool's own failures are JSON objects on standard output
// too, each with a stable name and its exit status, one line each.
TEST(ToolsCli, JsonCoversTheToolsOwnErrors) {
  // Takes requests and returns nothing, so the last row fails by running out of time. The rows
  // before it fail before an answer matters.
  ScriptedRegister silent([](const ScriptedRegister::Event&) { return std::string(); });
  struct Case {
    std::vector<std::string> args;
    const char* error;
    int status;
  };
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
    // Stops here if the output is not one object, since lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0]["error"], c.error) << r.out;
    EXPECT_EQ(lines[0]["exitStatus"], c.status);
    EXPECT_FALSE(lines[0]["text"].get<std::string>().empty());
  }
  // Once a request has been sent, the error object also says which one, so a caller knows what is
  // in doubt.
  ToolRun r = run(
      {"--json", "--port", silent.port(), "--timeout", "50", "--retries", "0", "receipt", "close"});
  std::vector<Json> lines = jsonLines(r.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["command"], kCloseReceipt);
  EXPECT_EQ(lines[0]["request"], "close receipt");
}

// Each command's help is its own; help CMD says the same.
TEST(ToolsCli, HelpOfOneCommand) {
  // Help needs neither port nor login.
  ToolRun item = run({"item", "--help"});
  EXPECT_EQ(item.status, kExitOk);
  EXPECT_NE(item.out.find("Usage: fiscal-host item [OPTIONS]"), std::string::npos) << item.out;
  EXPECT_NE(item.out.find("--discount-sum"), std::string::npos);
  // Nothing of the other commands.
  EXPECT_EQ(item.out.find("--type"), std::string::npos) << item.out;
  EXPECT_EQ(item.out.find("batch"), std::string::npos) << item.out;
  // Keeps the help of one command short; together with the two searches above it fails if the
  // general help is printed instead.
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
  ScriptedRegister reg(fr::test::answering([](const Request& q) {
    // Refuses every item, so an item that gets past the tool's own checks ends the open receipt.
    if (q.command == kAddElement) return std::make_pair(uint8_t{45}, std::string());
    return std::make_pair(uint8_t{0},
                          q.command == kShortStatus ? std::string(29, '\0') : std::string());
  }));
  ToolRun r = run({"--port", reg.port(), "--cashier", "20", "--password", "30", "batch"},
                  "{\"command\": \"status\", \"ref\": \"a\"}\n"
                  "not json\n"
                  "\n"
                  "{\"command\": \"receipt open\", \"type\": \"sale\", \"ref\": 2}\n"
                  "{\"command\": \"item\", \"name\": \"X\", \"price\": 1.5, \"tax\": 9}\n"
                  "{\"command\": \"item\", \"name\": \"X\", \"price\": 1.5, \"tax\": 3}\n"
                  "{\"command\": \"cash-in\", \"words\": [\"5.00\"], \"cashier\": 3}\n");
  // The session ends with success although some lines failed. Failures are reported in each line's
  // own exitStatus.
  EXPECT_EQ(r.status, kExitOk) << r.err;
  std::vector<Json> lines = jsonLines(r.out);
  // Seven lines go in and six results come out: the blank line gets none. Index 1 is therefore
  // "not json" and index 2 the receipt.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0]["ref"], "a");
  EXPECT_EQ(lines[0]["exitStatus"], 0);
  EXPECT_EQ(lines[0]["answers"][0]["command"], kShortStatus);
  EXPECT_EQ(lines[1]["error"], "BAD_REQUEST");
  EXPECT_EQ(lines[1]["exitStatus"], kExitBadInput);
  EXPECT_EQ(lines[2]["ref"], 2);
  EXPECT_EQ(lines[3]["error"], "BAD_REQUEST");  // tax 9: refused before sending
  EXPECT_EQ(lines[4]["exitStatus"], kExitRefused);
  // The result tells the caller that the receipt is gone. No cancel request appears in the list of
  // commands below.
  EXPECT_EQ(lines[4]["documentDropped"], true);
  EXPECT_EQ(lines[4]["answers"][0]["name"], "TAX_RATE_NOT_FOUND");
  EXPECT_EQ(lines[5]["exitStatus"], kExitOk);
  // The request's own cashier wins over the session's.
  EXPECT_EQ(commandsOf(reg), (std::vector<uint8_t>{kShortStatus, kOpenReceipt, kAddElement,
                                                   kOpenDeposit, kCloseDeposit}));
  // Event 3 is the opening of the deposit: the item with tax 9 was never sent and so takes no
  // place in the count.
  EXPECT_EQ(reg.events()[3].request.payload[0], '\x03');
}

// A slow answer is said on standard error once it passes a second, and at
// each request for the last answer.
TEST(ToolsCli, ProgressOfALongWait) {
  ScriptedRegister silent([](const ScriptedRegister::Event&) { return std::string(); });
  // The timeout is in milliseconds: 1200 is just long enough to pass the one-second mark. One
  // retry gives a single 0x05, hence "1 of 1". The test sits these waits out in real time.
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
