// Where everything lies in the archive file. All offsets are absolute byte
// offsets from the start of the file; all numbers are little-endian.
//
// The file starts with a fixed head area: a descriptor slot for each of
// 250000 document numbers after the base number, four slots for the last
// document of a kind, the counter records and the registration data copies.
// Document bodies follow the head area in document-number order.
#pragma once

#include <cstdint>
#include <optional>

#include "config/model_data.h"
#include "config/reg_data.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"

namespace fr {

struct ArchiveLayout {
  static constexpr uint32_t kMagic = 0xF4238903;
  static constexpr uint64_t kMagicOffset = 0;
  static constexpr uint64_t kIdOffset = 4;

  // Descriptor slots of document numbers base+1 … base+kSlots.
  static constexpr uint64_t kFirstSlotOffset = 8;
  static constexpr uint32_t kSlots = 250000;

  // The slots of the last document of a kind.
  static constexpr uint64_t kLastShiftOpenOffset = 16000008;
  static constexpr uint64_t kLastShiftCloseOffset = 16000072;
  static constexpr uint64_t kLastFiscalizationOffset = 16000136;
  static constexpr uint64_t kLastDocumentOffset = 16000200;

  // Registration data copies, written at registration.
  static constexpr uint64_t kModelDataOffset = 16000264;
  static constexpr uint64_t kRegDataOffset = 16000312;

  static constexpr uint64_t kShiftCountersOffset = 16001280;
  static constexpr uint64_t kRegistrationCountersOffset = 16001686;
  static constexpr uint64_t kGrossCountersOffset = 16002092;
  static constexpr uint64_t kRegistrationCountOffset = 16002330;
  // Document numbers of the registrations made in this archive, uint32 each.
  static constexpr uint64_t kRegistrationHistoryOffset = 16002331;
  static constexpr uint8_t kRegistrationHistorySize = 50;
  // SectionCounters of the current shift, one per operation type 0 … 3.
  static constexpr uint64_t kSectionCountersOffset = 16002531;
  static constexpr int kSectionCounterRecords = kOperationTypes;

  static constexpr uint64_t kBaseNumberOffset = 16777212;
  static constexpr uint64_t kSecondMagicOffset = 16777216;
  // The head area ends here; the first body starts at this offset.
  static constexpr uint64_t kHeadSize = 16777220;

  // The largest body of a receipt and of every other document.
  static constexpr uint32_t kMaxReceiptBody = 32768;
  static constexpr uint32_t kMaxBody = 4096;

  static_assert(kFirstSlotOffset + uint64_t{kSlots} * DocDescriptor::kSize == kLastShiftOpenOffset);
  static_assert(kLastDocumentOffset + DocDescriptor::kSize == kModelDataOffset);
  static_assert(kModelDataOffset + ModelData::kSize == kRegDataOffset);
  static_assert(kShiftCountersOffset + Counters::kSize == kRegistrationCountersOffset);
  static_assert(kRegistrationCountersOffset + Counters::kSize == kGrossCountersOffset);
  static_assert(kGrossCountersOffset + GrossCounters::kSize == kRegistrationCountOffset);
  static_assert(kRegistrationHistoryOffset + 4 * kRegistrationHistorySize ==
                kSectionCountersOffset);

  // Every 64-byte descriptor read or write goes through this test: the
  // document slots and the four last-of-a-kind slots, nothing else.
  static constexpr bool isDescriptorOffset(uint64_t offset) {
    return offset >= kFirstSlotOffset && offset < kModelDataOffset &&
           (offset - kFirstSlotOffset) % DocDescriptor::kSize == 0;
  }

  // The slot of document number n in an archive of base number base: only
  // base < n ≤ base + kSlots has one.
  static constexpr std::optional<uint64_t> slotOffset(uint32_t base, uint32_t n) {
    if (n <= base || n - base > kSlots) return std::nullopt;
    return kFirstSlotOffset + uint64_t{n - base - 1} * DocDescriptor::kSize;
  }
};

}  // namespace fr
