/*
 * Checks how the host tool turns answer bytes from the register into something readable. The
 * decode functions read the little-endian data into structs and refuse a wrong size; answerJson
 * picks a decoder by the answer kind and names the fields; answerText then makes its lines from
 * that JSON. The samples are built byte by byte, so the tests also fix the layout of each record.
 * Answers with an error code go the same way, with their data read according to the code.
 */
#include "tools/host/answers.h"

#include <gtest/gtest.h>

#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "tools/host/answer_json.h"
#include "tools/host/answer_text.h"
#include "tools/host/commands.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

std::string bytes(const char* hex) {
  return parseHex(hex).value();
}

TEST(ToolsAnswers, StatusRecords) {
  // Command 16: shift open, shift 4, receipt 3, then the shift record.
  std::string s = bytes("01 04 00 03 00");
  // The shift record is 24 bytes: open document number, opening time, last document number,
  // closing time, then the cash in kopecks. With the 5 bytes before it the answer has 29.
  putFixed32(&s, 10);
  putFixed32(&s, 1000);
  putFixed32(&s, 14);
  putFixed32(&s, 0);
  putFixed64(&s, 150000);
  ShiftStatus st;
  ASSERT_TRUE(decodeShiftStatus(s, &st));
  EXPECT_TRUE(st.shiftOpen);
  EXPECT_EQ(st.shiftNumber, 4);
  EXPECT_EQ(st.receiptNumber, 3);
  EXPECT_EQ(st.cycle.openDocNumber, 10u);
  EXPECT_EQ(st.cycle.lastShiftDocNumber, 14u);
  EXPECT_EQ(st.cycle.cash, 150000u);
  // One byte less, 28, is refused rather than read in part.
  EXPECT_FALSE(decodeShiftStatus(s.substr(1), &st));

  // Command 48: serial text, then flags 0x1019, count 1, mark 50, shift 4,
  // last document 14 at 0x5F5E1000, receipt 3, open type 3, capacity 200.
  std::string x =
      "0123456789" + bytes("19 10 01 32 04 00 0e 00 00 00 00 10 5e 5f 03 00 03 c8 00 00 00");
  // The serial has no length of its own: the last 21 bytes are the fixed part, and what comes
  // before them is the serial. Here 31 - 21 = 10 characters.
  ExtendedStatus es;
  ASSERT_TRUE(decodeExtendedStatus(x, &es));
  EXPECT_EQ(es.serial, "0123456789");
  EXPECT_EQ(es.device.flags, 0x1019);
  EXPECT_EQ(es.device.registrationCount, 1);
  EXPECT_EQ(es.device.mark, 50);
  EXPECT_EQ(es.device.lastDocNumber, 14u);
  EXPECT_EQ(es.device.lastDocTime, 0x5F5E1000u);
  EXPECT_EQ(es.device.openDocType, 3);
  EXPECT_EQ(es.device.freeCapacity, 200u);
  // A shorter serial is as long as the data says.
  ASSERT_TRUE(decodeExtendedStatus(x.substr(5), &es));
  EXPECT_EQ(es.serial, "56789");
  // 31 - 11 = 20 bytes, one too few for the fixed part.
  EXPECT_FALSE(decodeExtendedStatus(x.substr(11), &es));

  // The answer is given as code, id and data. The flags 0x1019 have four bits set, 0x1000, 0x10,
  // 0x08 and 0x01, and so give four names.
  Json v = answerJson(kExtendedStatus, AnswerKind::kExtendedStatus, {0, 5, x, true});
  EXPECT_EQ(v["fields"]["flagsSet"].dump(),
            R"(["cardPresent","shiftOpen","archiveUsable","printerSilent"])");
  EXPECT_EQ(v["fields"]["openDoc"], "receipt");
}

TEST(ToolsAnswers, IdentityRecords) {
  std::string model = bytes("13 82") + "0123456789" + cp866("ТЕРНА-5-К");
  // Code, serial and name take 2 + 10 + 9 = 21 bytes; zeros fill the record to its fixed 44, and
  // they must not end up in the decoded name.
  model.resize(44, '\0');
  ModelInfo m;
  ASSERT_TRUE(decodeModelInfo(model, &m));
  EXPECT_EQ(m.modelCode, 33299);
  EXPECT_EQ(m.serial, "0123456789");
  EXPECT_EQ(cp866ToUtf8(m.name), "ТЕРНА-5-К");

  // 11 bytes, of which the first three give the version, then the 16-byte key. The key repeats one
  // byte value found nowhere else in the record, so a single search of the JSON text shows whether
  // any of it got out.
  std::string identity = bytes("00 00 09 3e 00 00 00 00 00 00 00") + std::string(16, '\x5a');
  DeviceIdentity d;
  ASSERT_TRUE(decodeDeviceIdentity(identity, &d));
  EXPECT_EQ(d.version.text(), "0.0.9");
  EXPECT_EQ(d.key, std::string(16, '\x5a'));
  // The key is not shown, neither decoded nor as data.
  for (AnswerKind kind : {AnswerKind::kIdentity, AnswerKind::kBytes}) {
    std::string json = answerJson(kDeviceIdentity, kind, {0, 1, identity, true}).dump();
    EXPECT_EQ(json.find("5a"), std::string::npos) << json;
  }

  ProgramVersion pv;
  ASSERT_TRUE(decodeProgramVersion(bytes("00 00 09"), &pv));
  EXPECT_EQ(pv.text(), "0.0.9");

  TlvTag e;
  // One TLV element: tag 0x2B04, which is 11012, length 4, then the value, low byte first.
  ASSERT_TRUE(decodeRegistrationItem(bytes("04 2b 04 00 00 10 5e 5f"), &e));
  EXPECT_EQ(e.tag(), 11012);
  EXPECT_EQ(e.getU32(), 0x5F5E1000u);
  // A tax rate keeps its own name apart from the name of the field: a JSON
  // object must not repeat a key.
  std::string rate =
      bytes("31 33 16 00 2e 33 01 00 01 2f 33 02 00 d0 07 30 33 07 00") + cp866("НДС 20%");
  EXPECT_EQ(
      answerJson(kRegistrationItem, AnswerKind::kRegistrationItem, {0, 6, rate, true})["fields"]
          .dump(),
      R"({"tag":13105,"name":"tax rate 1","kind":"included","rate":"20.00",)"
      R"("taxName":"НДС 20%"})");
  // Empty data is a valid answer and gives an element with tag 0. Data that ends inside the value,
  // with 1 of its 4 bytes, is an error.
  ASSERT_TRUE(decodeRegistrationItem("", &e));
  EXPECT_EQ(e.tag(), 0);
  EXPECT_FALSE(decodeRegistrationItem(bytes("04 2b 04 00 00"), &e));
}

// Nothing in the data tells the kinds apart except the size: 12 bytes for the base, 14 with the
// shift number, 22 with the cash, 32 for a receipt. A new field in one kind must not bring it to
// the size of another.
TEST(ToolsAnswers, CloseAnswersBySize) {
  std::string base = bytes("0f 00 00 00 78 56 34 12 00 10 5e 5f");
  std::string shift = base + bytes("05 00");
  std::string cash = shift;
  putFixed64(&cash, 250000);
  std::string receipt = shift + bytes("03 00");
  putFixed64(&receipt, 15000);
  putFixed64(&receipt, 5000);
  CloseAnswer a;
  ASSERT_TRUE(decodeCloseAnswer(base, &a));
  EXPECT_EQ(a.kind, CloseAnswer::Kind::kBase);
  EXPECT_EQ(a.docNumber, 15u);
  EXPECT_EQ(a.fiscalSign, 0x12345678u);
  EXPECT_EQ(a.dateTime, 0x5F5E1000u);
  ASSERT_TRUE(decodeCloseAnswer(shift, &a));
  EXPECT_EQ(a.kind, CloseAnswer::Kind::kShift);
  EXPECT_EQ(a.shiftNumber, 5);
  ASSERT_TRUE(decodeCloseAnswer(cash, &a));
  EXPECT_EQ(a.kind, CloseAnswer::Kind::kCash);
  EXPECT_EQ(a.cashInDrawer, 250000);
  ASSERT_TRUE(decodeCloseAnswer(receipt, &a));
  EXPECT_EQ(a.kind, CloseAnswer::Kind::kReceipt);
  EXPECT_EQ(a.receiptNumber, 3);
  EXPECT_EQ(a.total, 15000);
  EXPECT_EQ(a.change, 5000);
  EXPECT_FALSE(decodeCloseAnswer(receipt.substr(4), &a));  // 28 bytes is no close answer

  Json v = answerJson(kCloseReceipt, AnswerKind::kClose, {0, 9, receipt, true});
  // The expected date text comes from isoTimeText itself, so no date is written out here; the
  // epoch value beside it fixes the moment.
  EXPECT_EQ(v["fields"]["dateTime"], isoTimeText(0x5F5E1000));
  EXPECT_EQ(v["fields"]["dateTimeEpoch"], 0x5F5E1000u);
  // The text repeats the JSON fields in their order. Sums are in kopecks in the data and are shown
  // with two decimals: 15000 as 150.00.
  EXPECT_EQ(answerText(v),
            "close receipt: 0 success\n"
            "  docNumber: 15\n"
            "  fiscalSign: 305419896\n"
            "  dateTime: " +
                isoTimeText(0x5F5E1000) +
                "\n"
                "  dateTimeEpoch: 1600000000\n"
                "  shiftNumber: 5\n"
                "  receiptNumber: 3\n"
                "  total: 150.00\n"
                "  change: 50.00\n");
}

// The state is one byte, the type, when no receipt is open, and 14 for a receipt: type, operation,
// receipt number, item count and an 8-byte total. Sizes between are refused, as the 2-byte case
// shows.
TEST(ToolsAnswers, DocumentState) {
  DocumentState s;
  ASSERT_TRUE(decodeDocumentState(bytes("07"), &s));
  EXPECT_EQ(s.type, 7);
  EXPECT_FALSE(s.isReceipt);
  ASSERT_TRUE(decodeDocumentState(bytes("03 02 05 00 02 00 dc 05 00 00 00 00 00 00"), &s));
  EXPECT_TRUE(s.isReceipt);
  EXPECT_EQ(s.operationType, 2);
  EXPECT_EQ(s.receiptNumber, 5);
  EXPECT_EQ(s.itemCount, 2);
  EXPECT_EQ(s.total, 1500);
  EXPECT_FALSE(decodeDocumentState(bytes("03 02"), &s));
}

TEST(ToolsAnswers, CounterRecords) {
  // Counters: shift 4, 1 deposit of 100.00, 2 withdrawals of 30.00, 7
  // receipts, 2000.00 in the drawer; purchase block: 2 receipts of 50.00, in
  // cash 40.00, non-cash 10.00, tax 5 sum 8.33.
  std::string c = bytes("04 00 01 00 02 00");
  putFixed64(&c, 10000);
  putFixed64(&c, 3000);
  putFixed32(&c, 7);
  putFixed64(&c, 200000);
  // The put functions append and the store functions write into bytes already there. The header
  // must therefore be complete before the resize, and the blocks are filled in after it.
  c.resize(kCountersSize, '\0');
  // The header has 34 bytes and each operation block 93. Purchase is the second block, so it
  // starts at 127.
  const size_t purchase = 34 + 93;
  storeU8(&c, purchase, 1);
  storeU32(&c, purchase + 1, 2);
  storeU64(&c, purchase + 5, 5000);
  storeU64(&c, purchase + 13, 4000);
  storeU64(&c, purchase + 21, 1000);
  // Tax 5 takes the last 8 bytes of the block, 85 to 92, and is read back as taxSums[4], since the
  // array counts from 0.
  storeU64(&c, purchase + 45 + 8 * 5, 833);
  Counters k;
  ASSERT_TRUE(decodeCounters(c, &k));
  EXPECT_EQ(k.shifts, 4);
  EXPECT_EQ(k.deposits, 1);
  EXPECT_EQ(k.withdrawalSum, 3000u);
  EXPECT_EQ(k.receipts, 7u);
  EXPECT_EQ(k.cashInDrawer, 200000u);
  EXPECT_EQ(k.operations[1].type, 1);
  EXPECT_EQ(k.operations[1].count, 2u);
  EXPECT_EQ(k.operations[1].nonCash, 1000u);
  EXPECT_EQ(k.operations[1].taxSums[4], 833u);
  EXPECT_FALSE(decodeCounters(c.substr(1), &k));

  // The gross header is the same without the 8-byte drawer sum, so 26 bytes, and its blocks have
  // 53. The return count of block 3 is at 26 + 159 + 1 = 186.
  std::string g = c.substr(0, 26);
  g.resize(kGrossCountersSize, '\0');
  storeU32(&g, 26 + 53 * 3 + 1, 9);  // purchase returns
  ASSERT_TRUE(decodeGrossCounters(g, &k));
  // k held a drawer sum from the record before, so the decoder has to clear the flag.
  EXPECT_FALSE(k.hasCashInDrawer);
  EXPECT_EQ(k.operations[3].count, 9u);

  // Each operation has 20 sums of 8 bytes, 160 in all: block 3 starts at 480, and section 3 is 16
  // bytes into it.
  std::string sc(kSectionCountersSize, '\0');
  storeU64(&sc, 0 + 8 * 2, 1000);   // sales of section 3
  storeU64(&sc, 480 + 8 * 2, 300);  // purchase returns of section 3
  SectionCounters s;
  ASSERT_TRUE(decodeSectionCounters(sc, &s));
  EXPECT_EQ(s.sums[0][2], 1000u);
  EXPECT_EQ(s.sums[3][2], 300u);
  // Sections with no sums are left out: of 20, only section 3 is listed.
  Json v = answerJson(kSectionCounters, AnswerKind::kSectionCounters, {0, 1, sc, true});
  EXPECT_EQ(v["fields"].dump(),
            R"({"sections":[{"section":3,"sale":"10.00","purchase":"0.00","saleReturn":"0.00",)"
            R"("purchaseReturn":"3.00"}]})");
}

TEST(ToolsAnswers, FailedAnswersShowWhatTheyCarry) {
  // With code 37 the data is the tag of the missing element, not a close answer: 0x2B0D is 11021.
  Json missing = answerJson(kCloseReceipt, AnswerKind::kClose, {37, 3, bytes("0d 2b"), true});
  EXPECT_EQ(answerText(missing),
            "close receipt: 37 element missing\n"
            "  missingTag: 11021\n"
            "  missing: cashier name\n");
  // With code 53 the control tape answer carries the last document printed, 0x77 or 119, so
  // printing goes on from 120.
  Json tape = answerJson(kControlTape, AnswerKind::kNone, {53, 4, bytes("77 00 00 00"), true});
  EXPECT_EQ(tape["fields"].dump(), R"({"lastPrinted":119,"continueFrom":120})");
  EXPECT_EQ(tape["name"], "PRINTER_NOT_ANSWERING");
  EXPECT_EQ(tape["text"], "printer not answering");
  // The record a failed cashier write echoes keeps its password hidden.
  std::string record(263, '\0');
  // The password is the 4 bytes from offset 3, so three bytes are shown before the four masked
  // ones. The mask must hold although the kind asks for plain bytes.
  storeU32(&record, 3, 0x01020304);
  std::string json = answerJson(kWriteTableEntry, AnswerKind::kBytes, {16, 5, record, true}).dump();
  EXPECT_NE(json.find("\"data\":\"00 00 00 ** ** ** ** 00"), std::string::npos) << json;
}

TEST(ToolsAnswers, UnexpectedDataIsShownRaw) {
  // Two bytes cannot be the 29-byte status, so the fields stay empty and the data is shown as hex
  // instead of being lost.
  Json v = answerJson(kShortStatus, AnswerKind::kShiftStatus, {0, 2, bytes("01 02"), true});
  EXPECT_EQ(v.dump(),
            R"({"command":16,"request":"status","id":2,"code":0,"name":"OK","text":"success",)"
            R"("fields":{},"data":"01 02"})");
}

// Missing times are null, in JSON and as "-" in text; the register gives 0.
TEST(ToolsAnswers, MissingTimesAreNull) {
  std::string s = bytes("01 04 00 03 00");
  putFixed32(&s, 10);
  putFixed32(&s, 1600000000);
  putFixed32(&s, 14);
  putFixed32(&s, 0);  // not closed yet
  putFixed64(&s, 0);
  Json v = answerJson(kShortStatus, AnswerKind::kShiftStatus, {0, 1, s, true});
  EXPECT_TRUE(v["fields"]["shiftCloseTime"].is_null());
  EXPECT_TRUE(v["fields"]["shiftCloseTimeEpoch"].is_null());
  // Only the zero becomes null; the opening time in the same record stays a number.
  EXPECT_EQ(v["fields"]["shiftOpenTimeEpoch"], 1600000000u);
  EXPECT_NE(answerText(v).find("  shiftCloseTime: -\n"), std::string::npos);
}

// The answers that drop the open document say so, in JSON and in words; a
// refused close that leaves the receipt open does not.
TEST(ToolsAnswers, DroppedDocumentIsSaid) {
  struct Case {
    uint8_t command;
    uint8_t code;
    bool dropped;
  };
  const Case cases[] = {
      {kAddElement, 45, true},      {kAddElement, 46, true},     {kAddElement, 22, true},
      {kAddElement, 53, true},      {kAddElement, 29, false},    {kAddElement, 0, false},
      {kCloseReceipt, 54, true},    {kCloseReceipt, 47, false},  {kCloseReceipt, 37, false},
      {kCloseShiftClose, 53, true}, {kPrinterStatus, 53, false}, {kOpenReceipt, 28, false},
  };
  // Command and code decide together: 53 drops the document for an added element or a shift close,
  // but not for a printer status. The JSON key is absent, not false, when nothing was dropped, so
  // callers test for its presence.
  for (const Case& c : cases) {
    Json v = answerJson(c.command, AnswerKind::kNone, {c.code, 1, "", true});
    EXPECT_EQ(v.contains("documentDropped"), c.dropped) << int(c.command) << " " << int(c.code);
    EXPECT_EQ(answerText(v).find("was dropped; open a new one") != std::string::npos, c.dropped);
  }
  Json item = answerJson(kAddElement, AnswerKind::kNone, {45, 1, "", true});
  // The second argument names the document in the sentence.
  EXPECT_EQ(answerText(item, "receipt"),
            "add element: 45 tax rate not found\n"
            "  the open receipt was dropped; open a new one\n");
  EXPECT_EQ(item["name"], "TAX_RATE_NOT_FOUND");
}

}  // namespace
}  // namespace fr::host
