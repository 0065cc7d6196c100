/*
 * Takes receipts from opening through items, attachments and payments to their sealed, printed and
 * restored forms. Opening fixes the operation type and receipt number; each added item is checked
 * against the section, discount and tax tables, keeps its own snapshots of the entries it uses and
 * adds to the sums; closing settles the payments, and sealing builds the sign and the body. Items,
 * tax sums and section sums are stored as further parts outside that body, so a restore has to
 * read them too. The tables and FrStatus are global, so the fixture fills them before each test
 * and resets them afterwards.
 */
#include "documents/receipt_doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/status.h"
#include "documents/registration_blocks.h"
#include "fiscal/bytes.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"
#include "tables/discount.h"
#include "tables/section.h"
#include "tests/support/nv_board.h"
#include "tests/support/receipt_identity.h"

namespace fr {
namespace {

// Lets a cashier open types 0 and 1; the other right covers types 2 and 3. The table in
// OpenDataCodesAndRights checks both against each of these types.
constexpr uint16_t kSaleRights = 0x0001;
constexpr uint16_t kReturnRights = 0x0010;

// Converts to CP866, the encoding in which the fixture also stores table names and builds the
// expected print.
TlvTag text(uint16_t tag, const std::string& utf8) {
  TlvTag t;
  t.setBytes(tag, cp866(utf8));
  return t;
}

TlvTag byteTag(uint16_t tag, uint8_t v) {
  TlvTag t;
  t.setU8(tag, v);
  return t;
}

TlvTag vln(uint16_t tag, int64_t raw) {
  TlvTag t;
  t.setVln(tag, raw);
  return t;
}

// quantity (1.000 unless given) of name at price kopecks under tax rate tax,
// with any further children.
TlvTag item(const std::string& name, int64_t price, uint8_t tax, std::vector<TlvTag> more = {},
            Amount quantity = Amount(1000, 1000)) {
  // Children keep this order: name, price, tax number, quantity, then the extra ones. A price is
  // given in kopecks, so 5000 is 50.00.
  std::vector<TlvTag> children = {text(ReceiptOperation::kTagName, name),
                                  vln(ReceiptOperation::kTagPrice, price),
                                  byteTag(ReceiptOperation::kTagTaxNumber, tax)};
  // The first number of a quantity is its scale and the second its raw value: Amount(1000, 2000)
  // is 2.000. The element is filled in place, right after it is appended.
  children.emplace_back().setFvln(ReceiptOperation::kTagQuantity, quantity);
  children.insert(children.end(), more.begin(), more.end());
  TlvTag element;
  element.setChildren(ReceiptOperation::kTagItem, children);
  return element;
}

// Takes the bytes as they are, without conversion, so a caller with Russian text must apply cp866
// itself.
TlvTag attachment(const std::string& bytes) {
  return TlvTag(ItemAttachment::kTextTag, bytes);
}

// Builds the 16-byte close payload, cash first. Negative sums keep their bit pattern through the
// cast, which lets the close tests send them.
std::string payments(int64_t cash, int64_t electronic) {
  std::string out;
  putFixed64(&out, static_cast<uint64_t>(cash));
  putFixed64(&out, static_cast<uint64_t>(electronic));
  return out;
}

std::string line(const std::string& utf8, uint8_t font, uint8_t flags) {
  return PrintForm(cp866(utf8), TextStyle::of(font, flags)).render(false);
}

// Turns each sum into text, so that maps can be compared with plain literals and a failure shows
// readable amounts.
std::map<int, std::string> texts(const std::map<int, Amount>& sums) {
  std::map<int, std::string> out;
  for (const auto& [n, sum] : sums) out[n] = sum.toText();
  return out;
}

class ReceiptDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FrStatus::reset();
    FrStatus::setShiftNumber(12);
    // This is the number of the last receipt, so a receipt opened in these tests gets 5.
    FrStatus::setReceiptNumber(4);
    // 1000.00 in the drawer, the limit for cash paid out in CloseChecks.
    FrStatus::setCash(100000);
    settingsStore().bind(&nv_.board);
    ASSERT_TRUE(initSectionTable(nv_.board));
    Section vegetables;
    // Only section 2 gets a name here. Items without a section, or with section 0, fall to section
    // 1.
    vegetables.number = 2;
    vegetables.name = cp866("ОВОЩИ");
    ASSERT_TRUE(writeSection(vegetables));
    ASSERT_TRUE(initDiscountTable(nv_.board));
    Discount promotion;
    promotion.number = 1;
    promotion.kind = Discount::kPercentage;
    promotion.value = 1000;  // 10.00 %
    promotion.name = cp866("АКЦИЯ");
    ASSERT_TRUE(writeDiscount(promotion));
  }

  // Runs before the fixture's members are destroyed, so the tables and the settings store are
  // reset while the board they were set up with still exists.
  void TearDown() override {
    resetDiscountTable();
    resetSectionTable();
    settingsStore().reset();
    FrStatus::reset();
  }

  static Cashier cashier(uint16_t rights) {
    Cashier c;
    c.number = 3;
    c.rights = rights;
    c.password = 1234;
    c.name = cp866("ИВАНОВА");
    return c;
  }

  // The receipt is not opened yet. Both rights are given by default, so only the tests about
  // rights need to pass their own.
  std::unique_ptr<ReceiptDoc> receipt(uint16_t rights = kSaleRights | kReturnRights) {
    return std::make_unique<ReceiptDoc>(&id_.model, &id_.reg, cashier(rights));
  }

  std::unique_ptr<ReceiptDoc> opened(uint8_t type) {
    auto r = receipt();
    // The count of 1 matters for type 0: built from a C string, the data would be empty and
    // refused with 42.
    EXPECT_EQ(r->applyOpenData(std::string(1, static_cast<char>(type))), 0);
    return r;
  }

  // Callers that don't care about the print can leave it out; addTag still gets a string to write
  // to.
  static int add(ReceiptDoc& r, const TlvTag& tag, std::string* printOut = nullptr) {
    std::string ignored;
    return r.addTag(tag, printOut != nullptr ? printOut : &ignored);
  }

  // A fresh receipt rebuilt the way the archive does: the descriptor's
  // fields, then every element of the sealed part and the further parts.
  std::unique_ptr<ReceiptDoc> restore(ReceiptDoc& stored, const std::string& body,
                                      const DocDescriptor& d) {
    // Only the cashier's number comes from the descriptor. The name has to come back from its
    // stored element.
    Cashier byNumber;
    byNumber.number = d.cashier();
    auto r = std::make_unique<ReceiptDoc>(&id_.model, &id_.reg, byNumber);
    r->setDocNumber(d.number());
    r->setShiftNumber(d.shiftNumber());
    r->setRegDocNumber(d.regDocNumber());
    r->setDateTime(d.dateTime());
    r->setFiscalSign(d.fiscalSign());
    // The body begins with one byte that belongs to no element, so parsing starts after it.
    std::string parts = body.substr(1) + stored.taxPart() + stored.sectionPart();
    // firstItemPart starts the walk and nextItemPart continues it until an empty string marks the
    // end. The position is kept in the document, which is why stored is not const.
    for (std::string p = stored.firstItemPart(); !p.empty(); p = stored.nextItemPart()) parts += p;
    std::string_view rest = parts;
    TlvTag element;
    while (!rest.empty()) {
      // A failed parse records a failure and ends the walk, so the caller still gets a receipt
      // with what was read so far.
      if (!element.parseNext(&rest)) {
        ADD_FAILURE() << "stray bytes in the stored parts";
        break;
      }
      r->setStoredTag(element);
    }
    return r;
  }

  testing::NvBoard nv_;
  testing::ReceiptIdentity id_;
};

TEST_F(ReceiptDocTest, OpenDataCodesAndRights) {
  struct Case {
    std::string data;
    uint16_t rights;
    int code;
  };
  // Empty data and type 15 give 42, and a missing right gives 16. Types 0 and 1 ask for the first
  // right, types 2 and 3 for the second, and neither right stands in for the other. The zero type
  // is built with a count, since a C string would lose it.
  const Case cases[] = {
      {"", kSaleRights, 42},
      {"\x0F", kSaleRights | kReturnRights, 42},
      {std::string(1, '\0'), kSaleRights, 0},
      {"\x01", kSaleRights, 0},
      {"\x02", kSaleRights, 16},
      {"\x03", kSaleRights, 16},
      {"\x02", kReturnRights, 0},
      {"\x03", kReturnRights, 0},
      {std::string(1, '\0'), kReturnRights, 16},
      {"\x01", kReturnRights, 16},
      // Types 4..14 need no right at all.
      {"\x0E", 0, 0},
      {"\x04", 0, 0},
      // A name shorter than its length byte: the base's code.
      {std::string("\x00\x03"
                   "AB",
                   4),
       kSaleRights, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data) + " rights " + std::to_string(c.rights));
    auto r = receipt(c.rights);
    EXPECT_EQ(r->applyOpenData(c.data), c.code);
    if (c.code == 0) {
      EXPECT_EQ(r->operationType(), static_cast<uint8_t>(c.data[0]));
      EXPECT_EQ(r->shiftNumber(), 12);
      // FrStatus holds 4 as the last number, and opening takes the next one.
      EXPECT_EQ(r->receiptNumber(), 5);
    }
  }

  // An unknown type stays in the receipt.
  auto unknown = receipt();
  EXPECT_EQ(unknown->applyOpenData("\x0F"), 42);
  EXPECT_EQ(unknown->operationType(), 15);

  auto other = receipt(0);
  ASSERT_EQ(other->applyOpenData("\x0E"), 0);
  EXPECT_EQ(other->title(), "");
  EXPECT_FALSE(other->isMoneyIn());

  auto named = receipt();
  // Type 3, a length byte of 3 and the name, 5 bytes in all. The literal is split because A, B and
  // C are hex digits and would otherwise be read as part of the escape.
  ASSERT_EQ(named->applyOpenData(std::string("\x03\x03"
                                             "ABC",
                                             5)),
            0);
  EXPECT_EQ(named->cashier().name, "ABC");
  EXPECT_TRUE(named->isMoneyIn());
  EXPECT_EQ(named->title(), cp866("ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК НА ТОВАРЫ (УСЛУГИ)"));
}

TEST_F(ReceiptDocTest, OpeningBlockEndsWithTheReceiptLine) {
  // The last line shows number 5, one after the 4 in FrStatus, and shift 12 from SetUp.
  auto r = opened(ReceiptDoc::kSale);
  std::string expected =
      registrationHeader(id_.reg) + line("ФИСКАЛЬНЫЙ КАССОВЫЙ ЧЕК НА ТОВАРЫ (УСЛУГИ)", 1, 0x0C) +
      line("КАССИР\tИВАНОВА", 1, 0x01) + line("ПРОДАЖА ЧЕК 5\tСМЕНА 12", 1, 0x01);
  EXPECT_EQ(r->printOpening(), expected);
}

// Items under three tax rates and two sections, a programmed discount and a
// direct one, attachments before, between and after the items; sealed,
// then rebuilt element by element from what the archive writes.
TEST_F(ReceiptDocTest, SealedReceiptRestoresFromItsParts) {
  auto r = opened(ReceiptDoc::kSale);
  std::string printed;
  ASSERT_EQ(add(*r, attachment(cp866("ДОБРО ПОЖАЛОВАТЬ"))), 0);
  // 2 × 50.00, no section child: section 1; 20 % included.
  ASSERT_EQ(add(*r, item("ХЛЕБ", 5000, 1, {}, Amount(1000, 2000))), 0);
  ASSERT_EQ(add(*r, attachment("")), 0);
  // 80.00 with 10 % off in section 2; 10 % added.
  ASSERT_EQ(add(*r,
                item("МОЛОКО", 8000, 2,
                     {byteTag(ReceiptOperation::kTagSection, 2),
                      byteTag(ReceiptOperation::kTagDiscountNumber, 1)}),
                &printed),
            0);
  ASSERT_EQ(add(*r, attachment(cp866("ПАКЕТ"))), 0);
  // 30.00 less 2.00 in section "0", that is 1; no tax.
  ASSERT_EQ(add(*r, item("СОЛЬ", 3000, 3,
                         {byteTag(ReceiptOperation::kTagSection, 0),
                          vln(ReceiptOperation::kTagDiscountSum, 200)})),
            0);
  ASSERT_EQ(add(*r, attachment(cp866("СПАСИБО"))), 0);

  ASSERT_EQ(r->items().size(), 3u);
  // What addTag hands back for printing is the same text that the item prints later.
  EXPECT_EQ(printed, r->items()[1].printItem());
  EXPECT_EQ(r->items()[0].section->number, 1);
  EXPECT_EQ(r->items()[2].section->number, 1);
  // The costs are 2 × 50.00 = 100.00, 80.00 less 10 % = 72.00, and 30.00 less 2.00 = 28.00. The
  // total is their sum, without the 7.20 of added tax.
  EXPECT_EQ(r->total().toText(), "200.00");
  // Included tax is taken out of the cost: 100.00 × 20 / 120 = 16.67. Added tax is reckoned on it:
  // 72.00 × 10 / 100 = 7.20. For the rate without tax the entry holds the cost itself, 28.00.
  EXPECT_EQ(texts(r->taxSums()),
            (std::map<int, std::string>{{1, "16.67"}, {2, "7.20"}, {3, "28.00"}}));
  // Section 1 collects the first and third items, 100.00 + 28.00, and section 2 the discounted
  // 72.00.
  EXPECT_EQ(texts(r->sectionSums()), (std::map<int, std::string>{{1, "128.00"}, {2, "72.00"}}));
  ASSERT_EQ(r->attachments().size(), 4u);
  // An attachment's index is the number of items added before it, which gives its place among
  // them: 0 is before the first item and 3 after the third.
  EXPECT_EQ(r->attachments()[0].index, 0);
  EXPECT_EQ(r->attachments()[1].index, 1);
  EXPECT_EQ(r->attachments()[2].index, 2);
  EXPECT_EQ(r->attachments()[3].index, 3);

  uint16_t missing = 0;
  // 150.00 cash and 60.00 electronic against 200.00. The electronic sum counts in full, cash
  // covers the remaining 140.00, and the other 10.00 is change.
  ASSERT_EQ(r->prepareClose(1700000000, id_.key, payments(15000, 6000), &missing), 0);
  EXPECT_EQ(r->cash().toText(), "140.00");
  EXPECT_EQ(r->electronic().toText(), "60.00");
  EXPECT_EQ(r->change().toText(), "10.00");

  std::shared_ptr<DocDescriptor> descriptor;
  std::string body;
  ASSERT_NE(r->seal(77, 2, id_.key, 4096, &descriptor, &body), 0);
  EXPECT_EQ(body, r->storedBody());
  EXPECT_TRUE(r->checkSign(id_.key, id_.model.serialText()));

  ::testing::internal::CaptureStdout();
  // An element that the receipt doesn't know is reported on standard output and not by a result,
  // so the output is captured and searched.
  auto back = restore(*r, body, *descriptor);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("setStoredTag UNKNOWN"), std::string::npos) << log;

  EXPECT_EQ(back->operationType(), ReceiptDoc::kSale);
  EXPECT_EQ(back->receiptNumber(), 5);
  EXPECT_EQ(back->total().toText(), "200.00");
  EXPECT_EQ(back->cash().toText(), "140.00");
  EXPECT_EQ(back->electronic().toText(), "60.00");
  EXPECT_EQ(back->change().toText(), "10.00");
  EXPECT_EQ(texts(back->taxSums()), texts(r->taxSums()));
  // The section part is read without complaint, but it does not fill the sums of a restored
  // receipt.
  EXPECT_TRUE(back->sectionSums().empty());
  ASSERT_EQ(back->items().size(), r->items().size());
  for (size_t i = 0; i < r->items().size(); ++i) {
    SCOPED_TRACE(i);
    const ReceiptOperation& a = r->items()[i];
    const ReceiptOperation& b = back->items()[i];
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.price.toText(), a.price.toText());
    EXPECT_EQ(b.quantity.toText(), a.quantity.toText());
    EXPECT_EQ(b.taxNumber, a.taxNumber);
    // The restored items have section and tax objects of their own, so the values behind the
    // pointers are compared, not the pointers.
    ASSERT_NE(b.section, nullptr);
    EXPECT_EQ(*b.section, *a.section);
    ASSERT_NE(b.tax, nullptr);
    EXPECT_EQ(*b.tax, *a.tax);
    EXPECT_EQ(b.cost().toText(), a.cost().toText());
    EXPECT_EQ(b.taxAmount().toText(), a.taxAmount().toText());
  }
  // The empty attachment was printed but not stored.
  std::vector<ItemAttachment> stored = {r->attachments()[0], r->attachments()[2],
                                        r->attachments()[3]};
  EXPECT_EQ(back->attachments(), stored);
  EXPECT_EQ(back->storedBody(), body);
  EXPECT_EQ(back->printOpening(), r->printOpening());
  EXPECT_EQ(back->printClosing(true), r->printClosing(true));
  EXPECT_EQ(back->printBriefFooter(), r->printBriefFooter());
}

TEST_F(ReceiptDocTest, CopyOwnsItsSnapshots) {
  auto r = opened(ReceiptDoc::kSale);
  ASSERT_EQ(add(*r, item("МОЛОКО", 8000, 2,
                         {byteTag(ReceiptOperation::kTagSection, 2),
                          byteTag(ReceiptOperation::kTagDiscountNumber, 1)})),
            0);
  // Both prints are taken now, because the original is gone by the time the copy is checked.
  const std::string itemPrint = r->items()[0].printItem();
  const std::string closing = r->printClosing(false);

  std::unique_ptr<BaseWorkDocument> copy = r->clone();
  auto* receiptCopy = dynamic_cast<ReceiptDoc*>(copy.get());
  ASSERT_NE(receiptCopy, nullptr);
  const ReceiptOperation& copied = receiptCopy->items().at(0);
  EXPECT_NE(copied.section, r->items()[0].section);
  EXPECT_NE(copied.tax, r->items()[0].tax);
  EXPECT_NE(copied.discount, r->items()[0].discount);
  // Destroying the original before reading the copy shows that the copy does not depend on the
  // original's section, tax or discount.
  r.reset();
  ASSERT_NE(copied.discount, nullptr);
  EXPECT_EQ(copied.discount->number, 1);
  EXPECT_EQ(copied.section->number, 2);
  EXPECT_EQ(copied.printItem(), itemPrint);
  EXPECT_EQ(receiptCopy->printClosing(false), closing);
  EXPECT_EQ(receiptCopy->total().toText(), "72.00");
  EXPECT_EQ(receiptCopy->receiptNumber(), 5);
}

// fiscalSign = CRC-32 of key ‖ serial ‖ sealed part (fiscal sign 0) ‖ the
// registration seal, computed outside the register.
TEST_F(ReceiptDocTest, FiscalSignCoversTheSealedPartAndTheRegistrationSeal) {
  auto r = opened(ReceiptDoc::kSale);
  ASSERT_EQ(add(*r, item("ХЛЕБ", 4550, 1)), 0);
  ASSERT_EQ(add(*r, attachment("THANKS")), 0);
  uint16_t missing = 0;
  ASSERT_EQ(r->prepareClose(1700000000, id_.key, payments(5000, 0), &missing), 0);
  std::shared_ptr<DocDescriptor> descriptor;
  std::string body;
  ASSERT_NE(r->seal(15, 1, id_.key, 0, &descriptor, &body), 0);
  // python3: zlib.crc32(b"0123456789ABCDEF" + b"0012345678" + bytes.fromhex(
  //   "03202B04000F000000552F0400010000000D2B07008882808D8E8280042B040000F153"
  //   "65452B040000000000222B020005000C2B0200C611172B0200C6110B2B0200C2011E2B"
  //   "02000C002E2B010000562F0F00572F010001582F06005448414E4B53")
  //   + (313342254).to_bytes(4, "little"))
  ASSERT_EQ(id_.reg.sealValue(), 313342254u);
  EXPECT_EQ(r->fiscalSign(), 1900085391u);
  EXPECT_TRUE(r->checkSign(id_.key, id_.model.serialText()));
  // Sealing again (a retried store) gives the same sign.
  ASSERT_NE(r->seal(15, 1, id_.key, 0, &descriptor, &body), 0);
  EXPECT_EQ(r->fiscalSign(), 1900085391u);
  EXPECT_EQ(descriptor->fiscalSign(), r->fiscalSign());
}

TEST_F(ReceiptDocTest, RefusedElementsLeaveTheReceiptUnchanged) {
  struct Case {
    const char* what;
    TlvTag tag;
    int code;
  };
  // An item element with nothing inside, refused with 19 before any table is looked at.
  TlvTag empty(ReceiptOperation::kTagItem);
  // A valid name followed by a child that items don't have. It is tested apart from the table
  // because it also writes a line to standard output.
  TlvTag unknownChild;
  unknownChild.setChildren(ReceiptOperation::kTagItem, {text(ReceiptOperation::kTagName, "ХЛЕБ"),
                                                        TlvTag(9999, std::string("\x01\x0A", 2))});
  // Each kind of refusal has its own code: 34 for a tag not taken here, 43 for the section, 44 for
  // the discount, 45 for the tax and 46 for the item's own values. Discount 2 was never written
  // and tax slot 4 is not set, so they are refused like numbers out of range. A discount of 101 on
  // a sum of 100 is one kopeck too much.
  const Case cases[] = {
      {"no children", empty, 19},
      {"cashier name", text(11021, "ПЕТРОВ"), 34},
      {"other tag", TlvTag(1, "x"), 34},
      {"section 21", item("ХЛЕБ", 100, 1, {byteTag(ReceiptOperation::kTagSection, 21)}), 43},
      {"discount not in force",
       item("ХЛЕБ", 100, 1, {byteTag(ReceiptOperation::kTagDiscountNumber, 2)}), 44},
      {"discount 21", item("ХЛЕБ", 100, 1, {byteTag(ReceiptOperation::kTagDiscountNumber, 21)}),
       44},
      {"unset tax slot", item("ХЛЕБ", 100, 4), 45},
      {"tax 0", item("ХЛЕБ", 100, 0), 45},
      {"tax 6", item("ХЛЕБ", 100, 6), 45},
      {"no name", item("", 100, 1), 46},
      {"discount above the sum",
       item("ХЛЕБ", 100, 1, {vln(ReceiptOperation::kTagDiscountSum, 101)}), 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = opened(ReceiptDoc::kSale);
    // The size and the body are recorded first, so the checks below can show that a refusal
    // happens before the receipt is touched.
    const uint16_t size = r->runningSize();
    const std::string body = r->storedBody();
    std::string printOut;
    EXPECT_EQ(add(*r, c.tag, &printOut), c.code);
    EXPECT_EQ(printOut, "");
    EXPECT_TRUE(r->items().empty());
    EXPECT_TRUE(r->attachments().empty());
    EXPECT_TRUE(r->taxSums().empty());
    EXPECT_EQ(r->runningSize(), size);
    EXPECT_EQ(r->storedBody(), body);
  }

  auto r = opened(ReceiptDoc::kSale);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(add(*r, unknownChild), 22);
  // The log line gives the tag in decimal and the value in hex.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "UNKNOWN TAG 9999 010A\n");
  EXPECT_TRUE(r->items().empty());
}

TEST_F(ReceiptDocTest, TotalThatWouldWrapIsRefused) {
  auto r = opened(ReceiptDoc::kPurchase);
  // This is 2^62. One such item fits in a signed 64-bit total, but two make 2^63, one more than
  // the largest value. The quantity has scale 1 and raw value 1, so the cost equals the price.
  const int64_t huge = std::numeric_limits<int64_t>::max() / 2 + 1;
  const TlvTag big = item("ЛОМ", huge, 3, {}, Amount(1, 1));
  ASSERT_EQ(add(*r, big), 0);
  EXPECT_EQ(add(*r, big), 46);
  EXPECT_EQ(r->total().raw(), huge);
  EXPECT_EQ(r->items().size(), 1u);
}

TEST_F(ReceiptDocTest, AttachmentsCountTowardTheSizeGuard) {
  auto r = opened(ReceiptDoc::kSale);
  uint16_t size = r->runningSize();
  std::string printOut;
  ASSERT_EQ(add(*r, attachment("0123456789"), &printOut), 0);
  EXPECT_EQ(printOut, ItemAttachment(0, "0123456789").print());
  // An attachment costs its text plus 13 bytes around it, here 23.
  EXPECT_EQ(r->runningSize(), size + 13 + 10);
  // An empty text is printed as an empty line and costs nothing.
  size = r->runningSize();
  ASSERT_EQ(add(*r, attachment(""), &printOut), 0);
  EXPECT_EQ(printOut, PrintForm("", TextStyle::of(1, 0x01)).render(false));
  EXPECT_EQ(r->runningSize(), size);
  // A long text counts as what is stored: its first 256 bytes.
  ASSERT_EQ(add(*r, attachment(std::string(300, 'x'))), 0);
  EXPECT_EQ(r->runningSize(), size + 13 + 256);

  // Enough of them reach the guard, and the receipt can still be sealed.
  int code = 0;
  // The loop ends at the first code other than 0, which has to be the size refusal, 7.
  while ((code = add(*r, attachment(std::string(256, 'a')))) == 0) {
  }
  EXPECT_EQ(code, 7);
  // The refused text was 256 bytes long. With the 3 bytes that the guard adds, it must have
  // reached 24576, so the loop did not stop early.
  EXPECT_GE(r->runningSize() + 256 + 3, 24576);
  EXPECT_LT(r->storedBody().size(), size_t{ReceiptDoc::kMaxBodySize});
}

// The element that would bring runningSize + its length + 3 to 24576 is
// refused and not printed; one byte shorter is taken.
TEST_F(ReceiptDocTest, SizeGuardAtItsBoundary) {
  auto r = opened(ReceiptDoc::kSale);
  // A full attachment adds 13 + 256 = 269 bytes. Stopping here leaves a limit of more than 200 and
  // at most 469 bytes below, enough for the item's fixed children and some padding.
  while (r->runningSize() + 269 + 3 + 200 < 24576) {
    ASSERT_EQ(add(*r, attachment(std::string(256, 'a'))), 0);
  }
  // An item whose element is exactly `length` bytes long, padded by its
  // extra text.
  auto sized = [](size_t length) {
    // The 4 bytes are the header of the extra text child, so base is the length with an empty text
    // and the rest is padding. The wanted length must not be below base, or the unsigned
    // subtraction would wrap.
    size_t base = item("ХЛЕБ", 100, 1).length() + 4;
    return item("ХЛЕБ", 100, 1,
                {TlvTag(ReceiptOperation::kTagExtraText, std::string(length - base, 'e'))});
  };
  // The shortest length that is refused: runningSize + limit + 3 is exactly 24576.
  const size_t limit = 24576 - 3 - r->runningSize();
  ASSERT_EQ(sized(limit).length(), limit);

  // Copied before the first attempt, so that both lengths are tried from the same running size.
  std::unique_ptr<BaseWorkDocument> copy = r->clone();
  std::string printOut;
  EXPECT_EQ(add(*r, sized(limit), &printOut), 7);
  EXPECT_EQ(printOut, "");
  EXPECT_TRUE(r->items().empty());
  EXPECT_EQ(r->total().toText(), "0.00");

  auto* shorter = dynamic_cast<ReceiptDoc*>(copy.get());
  ASSERT_EQ(add(*shorter, sized(limit - 1), &printOut), 0);
  EXPECT_EQ(printOut, shorter->items().at(0).printItem());
}

TEST_F(ReceiptDocTest, ItemCountsWhatTheArchiveWillWrite) {
  auto r = opened(ReceiptDoc::kSale);
  const uint16_t before = r->runningSize();
  ASSERT_EQ(add(*r, item("МОЛОКО", 8000, 2, {byteTag(ReceiptOperation::kTagDiscountNumber, 1)})),
            0);
  // The growth is compared with the stored item part, not with the length of the element that was
  // received.
  EXPECT_EQ(r->runningSize(), before + r->firstItemPart().size());
}

TEST_F(ReceiptDocTest, CloseChecks) {
  struct Case {
    const char* what;
    uint8_t type;
    int64_t price;
    std::string payload;
    int code;
    uint16_t missing;
  };
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The payload must be exactly 16 bytes: 4 bytes lack the cash (11031), while 8 and 17 report the
  // electronic sum (11081). Underpayment gives 47: 100.00 + 49.99 against 150.00. Negative,
  // overflowing or excessive sums give 48. Types 1, 2 and 14 pay money out, and there only cash
  // counts against the drawer, so 1000.00 cash with 500.00 electronic passes, while zero payments
  // mean 1500.00 in cash and give 40.
  const Case cases[] = {
      {"4 bytes", 0, 15000, std::string(4, '\0'), 37, 11031},
      {"8 bytes", 0, 15000, std::string(8, '\0'), 37, 11081},
      {"17 bytes", 0, 15000, std::string(17, '\0'), 37, 11081},
      {"one unit short", 0, 15000, payments(10000, 4999), 47, 0},
      {"exact", 0, 15000, payments(10000, 5000), 0, 0},
      {"electronic above the total", 0, 15000, payments(0, 15001), 48, 0},
      {"electronic above the total with cash", 0, 15000, payments(100, 15001), 48, 0},
      {"money-in total above the limit", 0, 100000000001, payments(0, 0), 48, 0},
      {"money-in total at the limit", 0, 100000000000, payments(0, 0), 0, 0},
      {"negative electronic", 0, 15000, payments(25000, -10000), 48, 0},
      {"negative cash", 3, 15000, payments(-1, 15001), 48, 0},
      {"both negative", 0, 15000, payments(-1, -1), 48, 0},
      {"payments beyond 64 bits", 0, 15000, payments(max, 1), 48, 0},
      {"money-out overpaid", 1, 15000, payments(15001, 0), 48, 0},
      {"money-out beyond the drawer", 2, 150000, payments(150000, 0), 40, 0},
      {"money-out zero payment beyond the drawer", 1, 150000, payments(0, 0), 40, 0},
      {"money-out from the drawer", 1, 100000, payments(0, 0), 0, 0},
      {"money-out mixed", 14, 150000, payments(100000, 50000), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = opened(c.type);
    ASSERT_EQ(add(*r, item("ТОВАР", c.price, 3)), 0);
    uint16_t missing = 0;
    EXPECT_EQ(r->prepareClose(1700000000, id_.key, c.payload, &missing), c.code);
    EXPECT_EQ(missing, c.missing);
    // The time is kept for refused closes too.
    EXPECT_EQ(r->dateTime(), 1700000000u);
    if (c.code == 0) {
      // The accepted cases pay exactly, or send zeros, so none of them leaves change.
      EXPECT_EQ(r->change().raw(), 0);
    }
  }

  uint16_t missing = 0;
  auto noItems = opened(ReceiptDoc::kSale);
  // Payments of zero would otherwise be accepted, so the refusal comes from the absent item, tag
  // 11059.
  EXPECT_EQ(noItems->prepareClose(1, id_.key, payments(0, 0), &missing), 37);
  EXPECT_EQ(missing, 11059);

  auto noName = receipt();
  Cashier nameless = cashier(kSaleRights);
  nameless.name.clear();
  noName->setCashier(nameless);
  ASSERT_EQ(noName->applyOpenData(std::string(1, '\0')), 0);
  ASSERT_EQ(add(*noName, item("ТОВАР", 100, 3)), 0);
  // The payload is too short as well, but the cashier name is checked first, so 11021 is reported
  // and not 11031.
  EXPECT_EQ(noName->prepareClose(1, id_.key, std::string(4, '\0'), &missing), 37);
  EXPECT_EQ(missing, 11021);

  // Items added to a receipt that never opened: no operation type.
  auto notOpened = receipt();
  // The refused open leaves type 15 in place. Adding an item still works, and it is the close that
  // refuses the type with 42.
  EXPECT_EQ(notOpened->applyOpenData("\x0F"), 42);
  ASSERT_EQ(add(*notOpened, item("ТОВАР", 100, 3)), 0);
  EXPECT_EQ(notOpened->prepareClose(1, id_.key, payments(100, 0), &missing), 42);
}

TEST_F(ReceiptDocTest, ZeroPaymentsPayTheTotalInCash) {
  auto r = opened(ReceiptDoc::kSale);
  ASSERT_EQ(add(*r, item("ТОВАР", 15000, 3)), 0);
  uint16_t missing = 0;
  // Sixteen zero bytes are a complete payload with both sums zero, which is taken as the whole
  // total paid in cash.
  ASSERT_EQ(r->prepareClose(1700000000, id_.key, std::string(16, '\0'), &missing), 0);
  EXPECT_EQ(r->cash().toText(), "150.00");
  EXPECT_EQ(r->electronic().raw(), 0);
  EXPECT_EQ(r->change().raw(), 0);
}

TEST_F(ReceiptDocTest, CashAboveTheTotalGivesChange) {
  auto r = opened(ReceiptDoc::kSale);
  ASSERT_EQ(add(*r, item("ТОВАР", 15000, 2)), 0);
  uint16_t missing = 0;
  ASSERT_EQ(r->prepareClose(1700000000, id_.key, payments(20000, 0), &missing), 0);
  // cash() is the part that stays in the drawer, 200.00 less 50.00 of change.
  EXPECT_EQ(r->cash().toText(), "150.00");
  EXPECT_EQ(r->change().toText(), "50.00");

  std::shared_ptr<DocDescriptor> descriptor;
  std::string body;
  ASSERT_NE(r->seal(15, 1, id_.key, 0, &descriptor, &body), 0);
  // The print shows the cash handed over, 150.00 + 50.00 = 200.00, not the part kept. The
  // electronic sum is zero and gets no line here. The common closing block of the base class comes
  // last.
  std::string expected = line("ИТОГО\t150.00", 0, 0x41) + line("НАЛИЧНЫМИ\t200.00", 1, 0x01) +
                         line("СДАЧА\t50.00", 1, 0x41) + line("НДС 10%\t15.00", 1, 0x01) +
                         r->BaseWorkDocument::printClosing(true);
  EXPECT_EQ(r->printClosing(true), expected);

  const std::string answer = r->closeAnswer();
  // Three 4-byte fields, two 2-byte fields and two 8-byte sums: 12 + 4 + 16 = 32. The last sum is
  // the change.
  ASSERT_EQ(answer.size(), 32u);
  EXPECT_EQ(loadU32(answer, 0), 15u);
  EXPECT_EQ(loadU32(answer, 4), r->fiscalSign());
  EXPECT_EQ(loadU32(answer, 8), 1700000000u);
  EXPECT_EQ(loadU16(answer, 12), 12);
  EXPECT_EQ(loadU16(answer, 14), 5);
  EXPECT_EQ(loadU64(answer, 16), 15000u);
  EXPECT_EQ(loadU64(answer, 24), 5000u);

  const std::string state = r->stateAnswer();
  // Three 2-byte fields and one 8-byte sum: 6 + 8 = 14.
  ASSERT_EQ(state.size(), 14u);
  EXPECT_EQ(state.substr(0, 2), std::string("\x03\x00", 2));
  EXPECT_EQ(loadU16(state, 2), 5);
  EXPECT_EQ(loadU16(state, 4), 1);
  EXPECT_EQ(loadU64(state, 6), 15000u);
}

TEST_F(ReceiptDocTest, BriefFormsForTheListing) {
  auto r = opened(ReceiptDoc::kSaleReturn);
  ASSERT_EQ(add(*r, item("ТОВАР", 15000, 2)), 0);
  uint16_t missing = 0;
  ASSERT_EQ(r->prepareClose(1700000000, id_.key, payments(0, 15000), &missing), 0);
  // This receipt is never sealed, so the number that the header prints is set by hand.
  r->setDocNumber(31);
  PrintForm header;
  header.setStyle(TextStyle::of(1, 0x01));
  header.addLine(cp866("КАССИР\tИВАНОВА"));
  header.addLine(cp866("ВОЗВРАТ ПРОДАЖИ ЧЕК 5\tФД 31"));
  EXPECT_EQ(r->printBriefHeader(), header.render(false));
  PrintForm footer;
  footer.setStyle(TextStyle::of(1, 0x01));
  footer.addLine(cp866("ИТОГО\t150.00"));
  // The cash line is printed even at 0.00, when the whole sum was paid electronically.
  footer.addLine(cp866("НАЛИЧНЫМИ\t0.00"));
  footer.addLine(cp866("БЕЗНАЛИЧНЫМИ\t150.00"));
  footer.addLine(cp866("НДС 10%\t15.00"));
  footer.addLine(cp866("ДАТА\t") + formatTime(1700000000, "%d.%m.%Y %H:%M:%S"));
  EXPECT_EQ(r->printBriefFooter(), footer.render(false));
}

// The sealed part alone is measured; its size is made up of stored
// attachments, since items are further parts.
TEST_F(ReceiptDocTest, SealedPartOfExactlyTheLimitSeals) {
  auto r = opened(ReceiptDoc::kSale);
  Cashier c = r->cashier();
  // A one-byte name, so that the longer name at the end of the test adds exactly one byte to the
  // body.
  c.name = "A";
  r->setCashier(c);
  const size_t limit = ReceiptDoc::kMaxBodySize;
  // Stored attachments of at most 256 text bytes, 13 bytes each beside it.
  while (limit - r->storedBody().size() > 13 + 256) {
    size_t rest = limit - r->storedBody().size();
    // The 27 bytes are 13 around this text, 13 around the last one and at least 1 byte of text for
    // it. With 270 bytes left, this text gets 243 and uses 256, which leaves 14.
    r->setStoredTag(ItemAttachment(0, std::string(std::min<size_t>(256, rest - 27), 'a')).toTlv());
  }
  // Between 14 and 269 bytes are left here, so the final text has 1 to 256 bytes and fills the
  // body exactly.
  r->setStoredTag(ItemAttachment(1, std::string(limit - r->storedBody().size() - 13, 'b')).toTlv());
  ASSERT_EQ(r->storedBody().size(), limit);

  std::shared_ptr<DocDescriptor> descriptor;
  std::string body;
  EXPECT_NE(r->seal(15, 1, id_.key, 0, &descriptor, &body), 0);
  EXPECT_EQ(body.size(), limit);
  EXPECT_EQ(descriptor->bodyLength(), limit);

  // One more byte, in the stored cashier name.
  c.name = "AB";
  r->setCashier(c);
  // Both outputs are emptied first, so that results of the successful seal can't be taken for
  // those of the refused one. A refused seal must leave them empty.
  body.clear();
  descriptor.reset();
  EXPECT_EQ(r->seal(15, 1, id_.key, 0, &descriptor, &body), 0);
  EXPECT_EQ(body, "");
  EXPECT_EQ(descriptor, nullptr);
}

TEST_F(ReceiptDocTest, IsCompleteNeedsAReceiptNumber) {
  auto r = receipt();
  std::shared_ptr<DocDescriptor> descriptor;
  std::string body;
  // Never opened: receipt number 0.
  EXPECT_EQ(r->seal(15, 1, id_.key, 0, &descriptor, &body), 0);
  // The sign is made before completeness is checked, so it is present even though the seal failed.
  EXPECT_NE(r->fiscalSign(), 0u);
  r->setStoredTag(TlvTag(ReceiptDoc::kReceiptNumberTag, std::string("\x01\x00", 2)));
  // The receipt number was the only thing lacking: there are still no items and no close.
  EXPECT_TRUE(r->isComplete());
}

}  // namespace
}  // namespace fr
