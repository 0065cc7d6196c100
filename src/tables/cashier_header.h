// The cashier header that opens the payload of every command run on behalf
// of a cashier: the cashier's number (1 byte, 1..20) and password (4 bytes,
// little-endian). The bytes after it are the command's own data.
#pragma once

#include <string>
#include <string_view>

#include "tables/cashier.h"

namespace fr {

// Answer codes of the header.
inline constexpr int kCashierRefused = 18;    // login refused
inline constexpr int kBadCashierHeader = 19;  // shorter than 5 bytes, or number not 1..20

inline constexpr size_t kCashierHeaderSize = 5;

struct CashierHeader {
  // 0 when the cashier is logged in, else kBadCashierHeader or kCashierRefused.
  int code = 0;
  // The entry read during the login attempt (so a refused cashier still has
  // its rights), or an empty entry with rights 0 when the header was
  // malformed or the entry could not be read.
  Cashier cashier;
  // The bytes after the header; empty when the payload is shorter than it.
  std::string data;
};

// Splits off the header and logs the cashier in with authorizeCashier.
CashierHeader readCashierHeader(std::string_view payload);

}  // namespace fr
