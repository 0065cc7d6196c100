/*
 * Cuts the five-byte header off a command payload and logs the cashier in with the number and
 * password found there; the remaining bytes are handed back even when the login is refused.
 */
#include "tables/cashier_header.h"

#include "fiscal/bytes.h"
#include "tables/table_file.h"

namespace fr {

CashierHeader readCashierHeader(std::string_view payload) {
  CashierHeader header;
  if (payload.size() < kCashierHeaderSize) {
    header.code = kBadCashierHeader;
    return header;
  }
  header.data = std::string(payload.substr(kCashierHeaderSize));
  int number = byteAt(payload, 0);
  if (!isTableEntryNumber(number)) {
    header.code = kBadCashierHeader;
    return header;
  }
  if (!authorizeCashier(number, loadU32(payload, 1), &header.cashier)) {
    header.code = kCashierRefused;
  }
  return header;
}

}  // namespace fr
