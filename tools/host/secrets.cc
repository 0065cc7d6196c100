/*
 * Works out which bytes of a request or an answer are secret, then prints bytes as hex with those
 * positions starred. The two range functions pick offsets by command, and maskedHex applies the
 * list it is given.
 */
#include "tools/host/secrets.h"

#include "fiscal/bytes.h"
#include "tools/host/commands.h"
#include "tools/host/table_records.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

constexpr ByteRange kHeaderPassword = {1, 4};
// In a cashier record: number (1), rights (2), then the password.
constexpr size_t kRecordPasswordOffset = 3;

}  // namespace

std::vector<ByteRange> requestSecrets(uint8_t command, std::string_view payload) {
  std::vector<ByteRange> r;
  if (carriesCashierHeader(command)) r.push_back(kHeaderPassword);
  // The size test must come first, as byte 5 selects the table. The record starts at byte 6, so
  // its password covers payload bytes 9 to 12.
  if (command == kWriteTableEntry && payload.size() > 5 && byteAt(payload, 5) == kCashiers) {
    r.push_back({6 + kRecordPasswordOffset, 4});
  }
  return r;
}

std::vector<ByteRange> answerSecrets(uint8_t command, std::string_view data) {
  std::vector<ByteRange> r;
  if (command == kDeviceIdentity) r.push_back({11, 16});
  // Command 2 answers with the record it was given.
  if (command == kWriteTableEntry && data.size() == kCashierRecordSize) {
    r.push_back({kRecordPasswordOffset, 4});
  }
  return r;
}

std::string maskedHex(std::string_view bytes, const std::vector<ByteRange>& secrets) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    bool secret = false;
    // Ranges are only compared with existing indexes, so one reaching past a short dump does no
    // harm.
    for (const ByteRange& s : secrets) secret = secret || (i >= s.offset && i < s.offset + s.size);
    out += secret ? std::string("**") : hexText(bytes.substr(i, 1));
  }
  return out;
}

}  // namespace fr::host
