// The cashier table: 20 cashiers, number 20 the administrator. Commands that
// change fiscal data or settings name a cashier and give its password; the
// cashier's rights mask decides what it may run, and its name goes on every
// document. The file CASHIERS of the non-volatile directory is the lasting
// state; a cache holds the entries used for a login or written since start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/board.h"

namespace fr {

struct Cashier {
  static constexpr size_t kRecordSize = 263;
  static constexpr size_t kMaxName = 255;
  static constexpr uint8_t kAdminNumber = 20;
  // The administrator's mask: set at creation and on every write of entry 20.
  static constexpr uint16_t kAdminRights = 0x03FF;
  // Reading or writing the cashier table.
  static constexpr uint16_t kRightCashierTable = 0x0100;
  // Reading or writing the section and discount tables.
  static constexpr uint16_t kRightReferenceTables = 0x0080;

  uint8_t number = 0;
  uint16_t rights = 0;
  uint32_t password = 0;  // 0: no password set
  // CP866. A document's copy may hold a longer name; the record keeps the
  // first kMaxName bytes.
  std::string name;

  // May log in: number 1..20, a password, some rights and a name.
  bool isValid() const;
  bool isAdmin() const { return number == kAdminNumber; }
  // Every bit of required is set.
  bool hasRights(uint16_t required) const { return (rights & required) == required; }

  // Layout: number (1), rights (2 LE), password (4 LE), name NUL-filled (256).
  std::string toRecord() const;
  // The record answered to the host: the password never leaves the register.
  std::string toRecordForHost() const;
  // False unless bytes is one whole record; then true when the number is in
  // 1..20. The name is the NUL-terminated text of its field.
  bool fromRecord(std::string_view bytes);

  bool operator==(const Cashier&) const = default;
};

// Binds the table to board and drops the cache. When the file does not exist
// it is created: entries 1..19 holding only their number, entry 20 the
// administrator with the build's initial password and the name "ЦТО". An
// existing file is never rewritten. False when creating it failed.
bool initCashierTable(Board& board);

// Entry n read from the file, never from the cache; its number is n whatever
// the record says. True when the whole record was read.
bool readCashier(int n, Cashier* out);

// Writes the entry's record and flushes. A password of 0 keeps the password
// the entry already has in the file, so a host that received a table read
// (which hides passwords) can write the record back unchanged. On success the
// cache holds the entry as stored.
bool writeCashier(const Cashier& entry);

// The login check: the entry from the cache, or from the file (then cached).
// True when password matches and the entry is valid. *out receives the entry
// whenever it could be read, so a refused caller still has its rights.
bool authorizeCashier(int n, uint32_t password, Cashier* out);

enum class CashierWriteResult {
  kWritten,
  kNotAdmin,  // entry 20 written by anyone but the administrator
  kFailed,    // the number is not 1..20, or the file could not be written
};

// A table write from the host by caller (whose table rights the command has
// already checked). Entry 20 may only be written by the administrator: an
// empty name and a password of 0 keep the caller's, and the rights are always
// the administrator's mask.
CashierWriteResult writeCashierEntry(const Cashier& caller, Cashier received);

// Unbinds the table and drops the cache (tests).
void resetCashierTable();

}  // namespace fr
