// The store journal's record on the card: taken whole whatever the head
// state holds of the store, and refused whatever part of it is missing.
#include <gtest/gtest.h>

#include <string>

#include "storage/archive_layout.h"
#include "storage/head_state.h"
#include "storage/store_journal.h"

namespace fr {
namespace {

using L = ArchiveLayout;
constexpr size_t kSector = 512;

// A store that changes bytes all over the head state, as a registration or
// a shift open does, over a head state that is not zero.
StoreJournal wideStore() {
  StoreJournal j;
  std::string bytes(HeadState::kSize, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 7 == 0 ? i : 0);
  EXPECT_TRUE(j.before.fromBytes(bytes));
  j.after = j.before;
  j.after.setBytes(L::kLastShiftOpenOffset, std::string(3, '\x11'));
  j.after.setBytes(L::kModelDataOffset + 5, std::string(900, '\x22'));
  j.after.setBytes(L::kGrossCountersOffset, std::string(1, '\x33'));
  j.after.setBytes(L::kGrossCountersOffset + 4, std::string(1, '\x33'));  // joined
  j.after.setBytes(L::kSectionCountersOffset + 600, std::string(40, '\x44'));
  return j;
}

// Whatever of the head-state write reached the card, at any byte, the record
// gives both states back exactly; only the whole write is the state after.
TEST(StoreJournalTest, TheRecordGivesBothStatesWhateverPartOfTheHeadStateWasWritten) {
  const StoreJournal j = wideStore();
  const std::string record = j.toBytes();
  uint64_t from = 0;
  size_t n = 0;
  ASSERT_TRUE(j.changed(&from, &n));
  EXPECT_EQ(from, L::kLastShiftOpenOffset);
  EXPECT_EQ(from + n, L::kSectionCountersOffset + 600 + 40);
  for (size_t kept = 0; kept <= n; ++kept) {
    HeadState found = j.before;
    found.setBytes(from, j.after.bytesAt(from, kept));
    StoreJournal read;
    ASSERT_TRUE(read.fromBytes(record, found)) << kept;
    ASSERT_TRUE(read.before == j.before && read.after == j.after) << kept;
    ASSERT_EQ(found == read.after, kept == n) << kept;
  }
}

// The record is refused when any of its sectors, or any byte at its end,
// did not reach the card (its place was zero), and when it is damaged.
TEST(StoreJournalTest, ARecordMissingAnyOfItsSectorsOrBytesIsRefused) {
  const StoreJournal j = wideStore();
  const std::string record = j.toBytes();
  const size_t count = (record.size() + kSector - 1) / kSector;
  ASSERT_GE(count, 3u);
  ASSERT_LE(record.size(), StoreJournal::kMaxSize);
  const std::string place = record + std::string(StoreJournal::kMaxSize - record.size(), '\0');
  StoreJournal read;
  EXPECT_TRUE(read.fromBytes(place, j.before));
  for (unsigned landed = 0; landed + 1 < (1u << count); ++landed) {
    std::string torn(StoreJournal::kMaxSize, '\0');
    for (size_t s = 0; s < count; ++s) {
      if (landed & (1u << s)) torn.replace(s * kSector, kSector, place, s * kSector, kSector);
    }
    EXPECT_FALSE(read.fromBytes(torn, j.before)) << "sectors landed: " << landed;
  }
  for (size_t kept = 0; kept < record.size(); ++kept) {
    std::string torn = place;
    torn.replace(kept, record.size() - kept, record.size() - kept, '\0');
    EXPECT_FALSE(read.fromBytes(torn, j.before)) << kept << " bytes kept";
  }
  for (size_t at : {size_t{4}, size_t{6}, size_t{9}, record.size() / 2, record.size() - 1}) {
    std::string damaged = place;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
    EXPECT_FALSE(read.fromBytes(damaged, j.before)) << "byte " << at;
  }
}

}  // namespace
}  // namespace fr
