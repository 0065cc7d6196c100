/*
 * Pins the bytes of request payloads and table records, and the checks made on values before they
 * are sent. The builders are pure functions from values to bytes, so no register is needed and the
 * tests compare hex text. Text is converted with cp866() first, since the builders take names as
 * ready bytes. The check functions return a reason as text, and an empty string when the value is
 * fine.
 */
#include "tools/host/requests.h"

#include <gtest/gtest.h>

#include "printing/cp866.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

constexpr Login kAdmin = {20, 30};  // password 30 = 1e 00 00 00

// A valid item, used both for its exact bytes and as the starting point that
// ItemChecksCatchWhatTheRegisterRefuses spoils one field at a time.
ReceiptItem bread() {
  ReceiptItem it;
  it.name = cp866("ХЛЕБ");
  it.price = 1250;
  it.quantity = Amount(1, 2);
  it.unit = cp866("шт");
  it.taxNumber = 1;
  it.section = 1;
  return it;
}

TEST(ToolsRequests, PayloadsAreByteExact) {
  ReceiptItem full;
  full.name = cp866("ХЛЕБ");
  full.price = 1250;
  // 333 thousandths, or 0.333. On the wire that is 03 for the digits and 4d 01 for the value.
  full.quantity = Amount(1000, 333);
  full.taxNumber = 2;
  full.discount = 5;
  full.discountSum = 100;
  full.code = "123";
  full.extraCode = "X";
  full.text = cp866("ок");
  // The rate is in hundredths of a percent: 2000 is 20.00% and goes out as d0 07.
  TaxRateEntry vat{1, kTaxIncluded, 2000, cp866("НДС 20%")};
  struct Case {
    const char* what;
    std::string built;
    const char* hex;
  };
  // Elements nest: a tag, a two-byte length, then the content, which may be elements again.
  // Numbers inside them take only the bytes they need, so discount 5 is one byte and price 1250
  // two, while fields outside elements have a fixed width, such as the eight bytes of the paid
  // sum. A ten-digit taxpayer number is filled up to 12 bytes with NULs. Strings holding NUL bytes
  // need their length given, or they end at the first one.
  const Case cases[] = {
      {"cashier header", cashierHeader(kAdmin), "14 1e 00 00 00"},
      {"open document", openDocumentPayload(kAdmin), "14 1e 00 00 00"},
      {"open document with a name", openDocumentPayload(kAdmin, "Ann"),
       "14 1e 00 00 00 03 41 6e 6e"},
      {"open receipt", openReceiptPayload({1, 0x01020304}, kSaleReturn), "01 04 03 02 01 02"},
      {"open receipt with a name", openReceiptPayload(kAdmin, kSale, "A"),
       "14 1e 00 00 00 00 01 41"},
      {"item", elementPayload(receiptItemElement(bread())),
       "33 2b 24 00 16 2b 04 00 95 8b 85 81 47 2b 02 00 e2 04 0f 2b 02 00 00 02 "
       "4c 2f 02 00 e8 e2 bf 2b 01 00 01 25 2c 01 00 01"},
      {"item with every element", elementPayload(receiptItemElement(full)),
       "33 2b 36 00 16 2b 04 00 95 8b 85 81 47 2b 02 00 e2 04 0f 2b 03 00 03 4d 01 "
       "bf 2b 01 00 02 27 2c 01 00 05 28 2c 01 00 64 9b 2b 03 00 31 32 33 e0 2e 01 00 58 "
       "15 2b 02 00 ae aa"},
      {"attachment", elementPayload(attachmentElement(cp866("Спасибо"))),
       "58 2f 07 00 91 af a0 e1 a8 a1 ae"},
      {"cashier name", elementPayload(cashierNameElement(cp866("Иванова"))),
       "0d 2b 07 00 88 a2 a0 ad ae a2 a0"},
      {"registration text 2", elementPayload(registrationTextElement(2, "AB")),
       "b3 2b 02 00 41 42"},
      {"tax rate 1", elementPayload(taxRateElement(vat)),
       "31 33 16 00 2e 33 01 00 01 2f 33 02 00 d0 07 30 33 07 00 8d 84 91 20 32 30 25"},
      {"receipt close", receiptClosePayload(20000, 150),
       "20 4e 00 00 00 00 00 00 96 00 00 00 00 00 00 00"},
      {"cash close", cashClosePayload(10000), "10 27 00 00 00 00 00 00"},
      {"registration close", registrationClosePayload("1234567890", "0000000001234567"),
       "31 32 33 34 35 36 37 38 39 30 00 00 30 30 30 30 30 30 30 30 30 31 32 33 34 35 36 37"},
      {"x report", reportPayload(kAdmin, kXReport), "14 1e 00 00 00 01"},
      {"period report", periodReportPayload(kAdmin, 0x01020304, 0x05060708),
       "14 1e 00 00 00 05 04 03 02 01 08 07 06 05"},
      {"shift range report", shiftRangeReportPayload(kAdmin, 9, 5),
       "14 1e 00 00 00 06 09 00 05 00"},
      {"tape", controlTapePayload(kAdmin, std::nullopt), "14 1e 00 00 00"},
      {"tape continued", controlTapePayload(kAdmin, 120), "14 1e 00 00 00 78 00 00 00"},
      {"copy", copyPayload(kAdmin, 15), "14 1e 00 00 00 0f 00 00 00"},
      {"read table entry", readTableEntryPayload(kAdmin, kSections, 3), "14 1e 00 00 00 02 03"},
      {"write section", writeTableEntryPayload(kAdmin, kSections, "\x03"), "14 1e 00 00 00 02 03"},
      {"read setting", readSettingPayload(kAdmin, kRoundingSetting), "14 1e 00 00 00 01"},
      {"write printer flags",
       writeSettingPayload(kAdmin, kPrinterFlagsSetting, std::string("\x01\0\0\0", 4)),
       "14 1e 00 00 00 02 01 00 00 00"},
      {"set clock", setClockPayload(kAdmin, 0x5F5E1000), "14 1e 00 00 00 00 10 5e 5f"},
      {"set serial", setSerialPayload(kAdmin, "0123456789"),
       "14 1e 00 00 00 30 31 32 33 34 35 36 37 38 39"},
      {"registration item", registrationItemPayload(11037), "1d 2b"},
  };
  for (const Case& c : cases) {
    // A mismatch does not stop the loop, so one run shows every payload that a change has altered.
    EXPECT_EQ(hexText(c.built), c.hex) << c.what;
  }
}

TEST(ToolsRequests, PrintStyleBytes) {
  PrintStyle s;
  s.lineSpacing = 5;
  s.align = PrintStyle::kRight;
  s.font = 3;
  s.bold = s.reverse = s.doubleSize = s.cut = true;
  // The bytes are line spacing, alignment, font and flags, then the text. The flags 1d are the sum
  // of 01, 04, 08 and 10, one bit for each of the four styles set.
  EXPECT_EQ(hexText(printTextPayload(s, "A")), "05 02 03 1d 41");
  EXPECT_EQ(hexText(printTextPayload(PrintStyle(), "")), "00 00 00 00");
  // Starts again from the defaults; otherwise spacing, font and the other flags would carry over
  // into the next expectation.
  s = PrintStyle();
  s.align = PrintStyle::kCenter;
  s.bold = true;
  EXPECT_EQ(hexText(printTextPayload(s, "")), "00 01 00 01");
}

TEST(ToolsRequests, TableRecordsHaveTheirLayouts) {
  // Number, rights and password, low byte first, then the name. The rest of the fixed-size record
  // is filled with NULs, as the last byte shows.
  std::string c = cashierRecord({5, 0x0013, 0x01020304, "Ann"});
  ASSERT_EQ(c.size(), kCashierRecordSize);
  EXPECT_EQ(hexText(c.substr(0, 11)), "05 13 00 04 03 02 01 41 6e 6e 00");
  EXPECT_EQ(c.back(), '\0');
  // A name longer than its field is cut so that the field still ends in NUL.
  std::string s = sectionRecord({3, std::string(200, 'x')});
  ASSERT_EQ(s.size(), kSectionRecordSize);
  // Byte 0 is the section number, so 126 characters of the name fit before the NUL at index 127.
  EXPECT_EQ(s.substr(1, 126), std::string(126, 'x'));
  EXPECT_EQ(s[127], '\0');
  std::string d = discountRecord({7, kPercentage, 1000, "Promo"});
  ASSERT_EQ(d.size(), kDiscountRecordSize);
  // The value 1000 starts at the sixth byte as e8 03 and the name at the fourteenth.
  EXPECT_EQ(hexText(d.substr(0, 18)), "07 01 00 00 00 e8 03 00 00 00 00 00 00 50 72 6f 6d 6f");

  CashierEntry ce;
  ASSERT_TRUE(decodeCashier(c, &ce));
  EXPECT_EQ(ce.rights, 0x0013);
  EXPECT_EQ(ce.name, "Ann");
  DiscountEntry de;
  ASSERT_TRUE(decodeDiscount(d, &de));
  EXPECT_EQ(de.value, 1000);
  SectionEntry se;
  // One byte short of the record size, so decoding refuses it.
  EXPECT_FALSE(decodeSection(s.substr(1), &se));
  // 0x03FF sets ten bits and eight of them have names. The two left over, 0x0200 and 0x0040, are
  // printed together as 0x0240, so no right goes unseen.
  EXPECT_EQ(rightsText(0x03FF),
            "receipts,reports,settings,registration,returns,serial,tables,"
            "cashiers,0x0240");
}

TEST(ToolsRequests, ItemChecksCatchWhatTheRegisterRefuses) {
  struct Case {
    const char* what;
    void (*change)(ReceiptItem*);
    const char* problem;  // a piece of the reason, or "" when fine
  };
  // Limits are tested from both sides where it matters: 127 and 128 bytes of name, 15 and 16 of
  // unit. A scale of 100000000 means eight fraction digits, one more than allowed. A new row
  // should break a single field, as the reason is searched for one piece of text.
  const Case cases[] = {
      {"as is", [](ReceiptItem*) {}, ""},
      {"no name", [](ReceiptItem* i) { i->name.clear(); }, "no name"},
      {"long name", [](ReceiptItem* i) { i->name = std::string(128, 'n'); }, "128 bytes"},
      {"127-byte name", [](ReceiptItem* i) { i->name = std::string(127, 'n'); }, ""},
      {"16-byte unit", [](ReceiptItem* i) { i->unit = std::string(16, 'u'); }, "unit"},
      {"15-byte unit", [](ReceiptItem* i) { i->unit = std::string(15, 'u'); }, ""},
      {"long text", [](ReceiptItem* i) { i->text = std::string(257, 't'); }, "text"},
      {"quantity 0", [](ReceiptItem* i) { i->quantity = Amount(1000, 0); }, "quantity"},
      {"eight digits", [](ReceiptItem* i) { i->quantity = Amount(100000000, 1); }, "7 fraction"},
      {"overflow",
       [](ReceiptItem* i) {
         // 2^40 times 2^30 is 2^70, which does not fit in 64 bits. The check has to notice this
         // without overflowing itself.
         i->price = 1LL << 40;
         i->quantity = Amount(1, 1LL << 30);
       },
       "too large"},
      {"tax 6", [](ReceiptItem* i) { i->taxNumber = 6; }, "tax"},
      {"section 21", [](ReceiptItem* i) { i->section = 21; }, "section"},
      {"negative discount", [](ReceiptItem* i) { i->discountSum = -1; }, "discount sum"},
  };
  for (const Case& c : cases) {
    // A fresh item for each row, so that changes do not add up.
    ReceiptItem it = bread();
    c.change(&it);
    std::string problem = itemProblem(it);
    // The empty string needs its own branch: find("") succeeds in any text, so the search below
    // would pass even with an unexpected problem.
    if (*c.problem == '\0') {
      EXPECT_EQ(problem, "") << c.what;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
  }
}

TEST(ToolsRequests, NumberChecks) {
  // A taxpayer number has 10 or 12 digits, so 11 is refused although it lies between them.
  // Registration numbers have 16 digits and serial numbers 10.
  EXPECT_EQ(taxpayerNumberProblem("1234567890"), "");
  EXPECT_EQ(taxpayerNumberProblem("123456789012"), "");
  EXPECT_NE(taxpayerNumberProblem("12345678901"), "");
  EXPECT_NE(taxpayerNumberProblem("12345678A0"), "");
  EXPECT_EQ(registrationNumberProblem("0000000001234567"), "");
  EXPECT_NE(registrationNumberProblem("00000000012345678"), "");
  EXPECT_EQ(serialNumberProblem("0123456789"), "");
  EXPECT_NE(serialNumberProblem("012345678"), "");
  // 10000 would be 100.00%, which is refused. The next line has a valid rate, so there it is the
  // 30-byte name that fails.
  EXPECT_NE(taxRateProblem({1, kTaxAdded, 10000, "x"}), "");
  EXPECT_NE(taxRateProblem({1, kTaxAdded, 2000, std::string(30, 'x')}), "");
  EXPECT_EQ(taxRateProblem({5, kTaxNone, 0, "none"}), "");
}

}  // namespace
}  // namespace fr::host
