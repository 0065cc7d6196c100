// The part of the archive's head area that storing a document changes
// besides the document's own slot: the four last-of-a-kind slots, the
// registration data copies, the counters, the registration count and
// history and the shift's section sums. They lie in one contiguous block, so
// a store computes the whole block in memory and writes it at once, and the
// archive checker replays the stored documents through the same updates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fiscal/amount.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"
#include "storage/archive_layout.h"

namespace fr {

class BaseWorkDocument;

class HeadState {
 public:
  static constexpr uint64_t kOffset = ArchiveLayout::kLastShiftOpenOffset;
  static constexpr size_t kSize = ArchiveLayout::kSectionCountersOffset +
                                  ArchiveLayout::kSectionCounterRecords * SectionCounters::kSize -
                                  kOffset;

  // All zero, as in a new archive.
  HeadState() : bytes_(kSize, '\0') {}

  // Takes exactly kSize bytes read at kOffset; false otherwise.
  bool fromBytes(std::string_view bytes);
  const std::string& toBytes() const { return bytes_; }

  // Fields by their absolute offset in the archive.
  DocDescriptor slot(uint64_t offset) const;
  void setSlot(uint64_t offset, const DocDescriptor& descriptor);
  std::string_view bytesAt(uint64_t offset, size_t n) const;
  void setBytes(uint64_t offset, std::string_view bytes);

  // The shift counters (kShiftCountersOffset) or those since registration
  // (kRegistrationCountersOffset).
  Counters counters(uint64_t offset) const;
  void setCounters(uint64_t offset, const Counters& counters);
  GrossCounters gross() const;
  void setGross(const GrossCounters& gross);
  uint8_t registrationCount() const;
  // The document number of the (k+1)-th registration.
  uint32_t registration(int k) const;
  SectionCounters sections(int type) const;
  void setSections(int type, const SectionCounters& sections);

  bool operator==(const HeadState&) const = default;

 private:
  size_t at(uint64_t offset) const { return static_cast<size_t>(offset - kOffset); }

  std::string bytes_;
};

// What storing doc with its sealed descriptor does to the head state: the
// updates of its type, then the last-document slot. False, leaving the
// state as it was, when the state cannot take the document (a registration
// past the end of the history). A receipt's section sums are its own, or
// sectionSums when given (a restored receipt has none of its own).
bool applyStoredDocument(const BaseWorkDocument& doc, const DocDescriptor& descriptor,
                         HeadState* state, const std::map<int, Amount>* sectionSums = nullptr);

}  // namespace fr
