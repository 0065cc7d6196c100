// The register's live state: device flags, archive figures, the last document
// (StatusStruct) and the current shift (CycleStatus). Both records are held
// as their bytes, little-endian, so that the host link sends them unchanged.
//
// One process-wide copy of each sits behind the status lock; the functions of
// this namespace are its only accessors, each taking the lock for its own
// duration. The host-link thread reads, the core thread writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fiscal/bytes.h"

namespace fr::FrStatus {

// Device flags (StatusStruct::flags). Other bits stay 0.
constexpr uint16_t kCardPresent = 0x0001;
constexpr uint16_t kRegistered = 0x0002;
constexpr uint16_t kForeignArchive = 0x0004;
constexpr uint16_t kShiftOpen = 0x0008;
constexpr uint16_t kUsableArchive = 0x0010;
constexpr uint16_t kArchiveClosed = 0x0020;
constexpr uint16_t kDeviceDataError = 0x0040;
constexpr uint16_t kPrinterSilent = 0x1000;
constexpr uint16_t kPaperLow = 0x2000;
constexpr uint16_t kPaperOut = 0x4000;

// The value of mark after a reset and after each read of the extended status.
constexpr uint8_t kMark = 50;

// Device flags, archive figures and the last document: 21 bytes.
class StatusStruct {
 public:
  static constexpr size_t kSize = 21;

  // A new record is in the reset state: all zero but mark.
  StatusStruct() = default;

  std::string bytes() const { return std::string(bytes_.data(), kSize); }

  uint16_t flags() const { return decodeFixed16(at(0)); }
  void setFlags(uint16_t v) { encodeFixed16(at(0), v); }
  uint8_t registrationCount() const { return byte(2); }
  void setRegistrationCount(uint8_t v) { setByte(2, v); }
  uint8_t mark() const { return byte(3); }
  void setMark(uint8_t v) { setByte(3, v); }
  uint16_t shiftNumber() const { return decodeFixed16(at(4)); }
  void setShiftNumber(uint16_t v) { encodeFixed16(at(4), v); }
  uint32_t lastDocNumber() const { return decodeFixed32(at(6)); }
  void setLastDocNumber(uint32_t v) { encodeFixed32(at(6), v); }
  uint32_t lastDocTime() const { return decodeFixed32(at(10)); }
  void setLastDocTime(uint32_t v) { encodeFixed32(at(10), v); }
  uint16_t receiptNumber() const { return decodeFixed16(at(14)); }
  void setReceiptNumber(uint16_t v) { encodeFixed16(at(14), v); }
  uint8_t openDocType() const { return byte(16); }
  void setOpenDocType(uint8_t v) { setByte(16, v); }
  uint32_t freeCapacity() const { return decodeFixed32(at(17)); }
  void setFreeCapacity(uint32_t v) { encodeFixed32(at(17), v); }

 private:
  const char* at(size_t offset) const { return &bytes_[offset]; }
  char* at(size_t offset) { return &bytes_[offset]; }
  uint8_t byte(size_t offset) const { return static_cast<uint8_t>(bytes_[offset]); }
  void setByte(size_t offset, uint8_t v) { bytes_[offset] = static_cast<char>(v); }

  std::array<char, kSize> bytes_{0, 0, 0, static_cast<char>(kMark)};
};

// The current shift: 24 bytes.
class CycleStatus {
 public:
  static constexpr size_t kSize = 24;

  // All zero.
  CycleStatus() = default;

  std::string bytes() const { return std::string(bytes_.data(), kSize); }

  uint32_t openDocNumber() const { return decodeFixed32(at(0)); }
  void setOpenDocNumber(uint32_t v) { encodeFixed32(at(0), v); }
  uint32_t openTime() const { return decodeFixed32(at(4)); }
  void setOpenTime(uint32_t v) { encodeFixed32(at(4), v); }
  uint32_t lastShiftDocNumber() const { return decodeFixed32(at(8)); }
  void setLastShiftDocNumber(uint32_t v) { encodeFixed32(at(8), v); }
  uint32_t closeTime() const { return decodeFixed32(at(12)); }
  void setCloseTime(uint32_t v) { encodeFixed32(at(12), v); }
  // Cash in the drawer, in kopecks.
  uint64_t cash() const { return decodeFixed64(at(16)); }
  void setCash(uint64_t v) { encodeFixed64(at(16), v); }

 private:
  const char* at(size_t offset) const { return &bytes_[offset]; }
  char* at(size_t offset) { return &bytes_[offset]; }

  std::array<char, kSize> bytes_{};
};

// Both records back to their reset state. Also the state before first use.
void reset();

// Copies of the whole records' bytes, for the host.
std::string statusBytes();
std::string cycleBytes();

// Flags: whether any bit of mask is set; set or clear the bits of mask; the
// whole word.
bool testFlags(uint16_t mask);
void raiseFlags(uint16_t mask);
void clearFlags(uint16_t mask);
uint16_t flags();
void setFlags(uint16_t word);

// The other fields of StatusStruct.
uint8_t registrationCount();
void setRegistrationCount(uint8_t v);
uint8_t mark();
void setMark(uint8_t v);
uint16_t shiftNumber();
void setShiftNumber(uint16_t v);
uint32_t lastDocNumber();
void setLastDocNumber(uint32_t v);
uint32_t lastDocTime();
void setLastDocTime(uint32_t v);
uint16_t receiptNumber();
void setReceiptNumber(uint16_t v);
uint8_t openDocType();
void setOpenDocType(uint8_t v);
uint32_t freeCapacity();
void setFreeCapacity(uint32_t v);

// The fields of CycleStatus.
uint32_t openDocNumber();
void setOpenDocNumber(uint32_t v);
uint32_t openTime();
void setOpenTime(uint32_t v);
uint32_t lastShiftDocNumber();
void setLastShiftDocNumber(uint32_t v);
uint32_t closeTime();
void setCloseTime(uint32_t v);
uint64_t cash();
void setCash(uint64_t v);

// The checks answer 0 when the operation is allowed, else the code with
// which it is refused; the first refusing condition wins.

// Card, archive and device data; with the printer also its state.
int generalCheck(bool withPrinter);

// The operations that make documents. The values are the document types.
enum class Operation : uint8_t {
  kRegistration = 1,
  kShiftClose = 2,
  kReceipt = 3,
  kArchiveClose = 4,
  kCashDeposit = 5,
  kCashWithdrawal = 6,
  kShiftOpen = 7,
};

// The operation's own conditions, then the general check with printer, all
// under one hold of the lock. now (seconds since 1970-01-01) is compared with
// the shift's opening time by the deposit and receipt checks.
int checkOperation(Operation op, int64_t now);

}  // namespace fr::FrStatus
