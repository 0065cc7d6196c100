// The records of the register's tables as they travel in the table read and
// write commands: cashiers (263 bytes), sections (128), discounts (141).
// Texts are CP866 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fr::host {

enum Table : uint8_t { kCashiers = 1, kSections = 2, kDiscounts = 3 };

inline constexpr size_t kCashierRecordSize = 263;
inline constexpr size_t kSectionRecordSize = 128;
inline constexpr size_t kDiscountRecordSize = 141;

// The longest names each record holds.
inline constexpr size_t kMaxCashierName = 255;
inline constexpr size_t kMaxSectionName = 126;
inline constexpr size_t kMaxDiscountName = 127;

// Entries are numbered 1 to 20; cashier 20 is the administrator.
inline constexpr int kMaxEntry = 20;

struct CashierEntry {
  uint8_t number = 0;
  uint16_t rights = 0;
  // Read back as 0 always; written as 0 it keeps the stored password.
  uint32_t password = 0;
  std::string name;
};

struct SectionEntry {
  uint8_t number = 0;
  std::string name;
};

enum DiscountKind : int32_t { kFixedSum = 0, kPercentage = 1, kNoDiscount = 2 };

struct DiscountEntry {
  uint8_t number = 0;
  int32_t kind = kNoDiscount;
  // Hundredths of a percent for a percentage, kopecks for a fixed sum.
  int64_t value = 0;
  std::string name;
};

// Record forms; names longer than their field are cut.
std::string cashierRecord(const CashierEntry& e);
std::string sectionRecord(const SectionEntry& e);
std::string discountRecord(const DiscountEntry& e);

// False when the record has the wrong size.
bool decodeCashier(std::string_view record, CashierEntry* out);
bool decodeSection(std::string_view record, SectionEntry* out);
bool decodeDiscount(std::string_view record, DiscountEntry* out);

// Cashier rights bits and their names ("receipts", "reports", ...).
struct RightName {
  uint16_t bit;
  const char* name;
  const char* meaning;
};
extern const RightName kRightNames[8];

// Names of the bits set, joined by commas; unnamed bits in hexadecimal.
std::string rightsText(uint16_t rights);

}  // namespace fr::host
