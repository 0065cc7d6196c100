// The worked examples of docs/protocol.md, built with the host library: if
// a frame here changes, the document has to change with it.
#include <gtest/gtest.h>

#include "fiscal/bytes.h"
#include "printing/cp866.h"
#include "tools/host/commands.h"
#include "tools/host/frame.h"
#include "tools/host/requests.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

// A resend is the single byte 0x05 and not a frame, so only its answer is shown: code 17 and id 0,
// because there is no earlier answer to repeat.
TEST(ToolsProtocolExample, StatusRequestAndFirstResend) {
  EXPECT_EQ(hexText(requestFrame(kShortStatus, 1, "")), "04 05 00 10 01 00 00 00 87 fa");
  EXPECT_EQ(hexText(answerFrame(17, 0, "")), "04 05 00 11 00 00 00 00 62 26");
}

TEST(ToolsProtocolExample, SaleFromOpenToClose) {
  // Password 1111 is 0x457, seen as 57 04 00 00 in the first frame.
  const Login cashier{1, 1111};
  ReceiptItem bread;
  bread.name = cp866("ХЛЕБ");
  bread.price = 1250;
  bread.quantity = Amount(1, 2);
  bread.unit = cp866("шт");
  bread.taxNumber = 1;
  bread.section = 1;
  ReceiptItem milk;
  milk.name = cp866("МОЛОКО");
  milk.price = 8990;
  // One unit given with three decimals: 1000 thousandths, sent as 03 e8 03, the digit count and
  // then the value. The bread's plain 2 is sent as 00 02.
  milk.quantity = Amount(1000, 1000);
  milk.taxNumber = 1;
  // Built field by field in wire order, because the library only reads this answer. The amounts
  // fit the sale: 2 × 1250 + 8990 = 11490, and 20000 paid leaves 8510 change. The 32 bytes plus
  // code and id give LEN 25 hex.
  std::string closeAnswer;
  putFixed32(&closeAnswer, 16);          // document number
  putFixed32(&closeAnswer, 1234567890);  // fiscal sign
  putFixed32(&closeAnswer, 1797588300);  // 2026-12-18 10:05:00 UTC
  putFixed16(&closeAnswer, 5);           // shift
  putFixed16(&closeAnswer, 3);           // receipt in the shift
  putFixed64(&closeAnswer, 11490);       // total
  putFixed64(&closeAnswer, 8510);        // change

  struct Line {
    std::string frame;
    const char* hex;
  };
  // Requests and answers alternate. The id rises by one with each request, 0x101 to 0x104, and the
  // answer repeats it. Changing a value above alters the lengths or CRCs here as well.
  const Line sale[] = {
      {requestFrame(kOpenReceipt, 0x101, openReceiptPayload(cashier, kSale)),
       "04 0b 00 15 01 01 00 00 01 57 04 00 00 00 11 49"},
      {answerFrame(0, 0x101, ""), "04 05 00 00 01 01 00 00 ed c9"},
      {requestFrame(kAddElement, 0x102, elementPayload(receiptItemElement(bread))),
       "04 2d 00 07 02 01 00 00 33 2b 24 00 16 2b 04 00 95 8b 85 81 47 2b 02 00 e2 04 0f 2b 02 "
       "00 00 02 4c 2f 02 00 e8 e2 bf 2b 01 00 01 25 2c 01 00 01 0f dd"},
      {answerFrame(0, 0x102, ""), "04 05 00 00 02 01 00 00 31 52"},
      {requestFrame(kAddElement, 0x103, elementPayload(receiptItemElement(milk))),
       "04 25 00 07 03 01 00 00 33 2b 1c 00 16 2b 06 00 8c 8e 8b 8e 8a 8e 47 2b 02 00 1e 23 0f "
       "2b 03 00 03 e8 03 bf 2b 01 00 01 d8 c3"},
      {answerFrame(0, 0x103, ""), "04 05 00 00 03 01 00 00 85 24"},
      {requestFrame(kCloseReceipt, 0x104, receiptClosePayload(20000, 0)),
       "04 15 00 16 04 01 00 00 20 4e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 7d d0"},
      {answerFrame(0, 0x104, closeAnswer),
       "04 25 00 00 04 01 00 00 10 00 00 00 d2 02 96 49 4c 05 25 6b 05 00 03 00 e2 2c 00 00 00 "
       "00 00 00 3e 21 00 00 00 00 00 00 74 51"},
  };
  for (const Line& l : sale) EXPECT_EQ(hexText(l.frame), l.hex);
}

}  // namespace
}  // namespace fr::host
