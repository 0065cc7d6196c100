// What each kind of store writes to the archive file, write by write: the
// body, the journal's record, the document's slot, the head state where it
// changes and the journal's close, and the card sectors each covers. The
// figures are fixed here so that a store cannot write more unnoticed; the
// file system's directory entry (and, at a cluster crossing, the FAT) come
// on top of them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/archive_layout.h"
#include "storage/fiscal_storage.h"
#include "storage/head_state.h"
#include "storage/sd_card.h"
#include "storage/store_journal.h"
#include "tests/support/archive_fixture.h"

namespace fr {
namespace {

using L = ArchiveLayout;
using testing::FaultBoard;

int sectors(const FaultBoard::Write& w) {
  return w.size == 0 ? 0 : FaultBoard::sectorBoundaries(w.offset, w.size) + 1;
}

struct StoreCase {
  const char* name;
  std::function<std::shared_ptr<BaseWorkDocument>(testing::DocumentMaker&)> make;
  int recordSectors;
  int headSectors;
};

class CardWritesTest : public ::testing::Test, protected testing::ArchiveFixture {
 protected:
  // The archive writes of storing the case's document.
  std::vector<FaultBoard::Write> archiveWritesOf(const StoreCase& c) {
    std::shared_ptr<BaseWorkDocument> doc = c.make(maker);
    archive();  // made and opened before the writes are counted
    board.clearFaults();
    mustStore(doc);
    std::vector<FaultBoard::Write> writes;
    for (const FaultBoard::Write& w : board.writeLog()) {
      if (w.path == archivePath()) writes.push_back(w);
    }
    return writes;
  }
};

TEST_F(CardWritesTest, EachStoreWritesItsBodyAndNoMoreThanTheBytesItChanges) {
  // A register's first days, in an order each can follow the one before.
  const StoreCase cases[] = {
      {"registration", [](testing::DocumentMaker& m) { return m.registration(); }, 1, 5},
      {"shift open", [](testing::DocumentMaker& m) { return m.shiftOpen(); }, 1, 5},
      {"cash deposit", [](testing::DocumentMaker& m) { return m.cash(true, 5000); }, 1, 5},
      {"sale, section 1",
       [](testing::DocumentMaker& m) -> std::shared_ptr<BaseWorkDocument> {
         return m.receipt(0, {{1000, 1, 1}, {2550, 2, 1}}, 3550);
       },
       1, 5},
      {"purchase return, section 20",
       [](testing::DocumentMaker& m) -> std::shared_ptr<BaseWorkDocument> {
         return m.receipt(3, {{1000, 1, 20}}, 1000);
       },
       1, 7},
      {"cash withdrawal", [](testing::DocumentMaker& m) { return m.cash(false, 100); }, 1, 5},
      {"shift close", [](testing::DocumentMaker& m) { return m.shiftClose(); }, 1, 1},
      {"shift open after a shift", [](testing::DocumentMaker& m) { return m.shiftOpen(); }, 1, 7},
      {"archive close", [](testing::DocumentMaker& m) { return m.archiveClose(); }, 1, 1},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<FaultBoard::Write> w = archiveWritesOf(c);
    ASSERT_EQ(w.size(), 5u);
    DocDescriptor d;
    ASSERT_TRUE(archive().readLastDescriptor(&d));
    // The body, where the descriptor says.
    EXPECT_EQ(w[0].offset, d.bodyOffset());
    EXPECT_EQ(w[0].size, d.bodyLength());
    // The record, from the journal's place, which is sector-aligned.
    EXPECT_EQ(w[1].offset, StoreJournal::kOffset);
    EXPECT_EQ(sectors(w[1]), c.recordSectors) << w[1].size << " bytes";
    // The slot of the document.
    EXPECT_EQ(w[2].offset, *L::slotOffset(0, d.number()));
    EXPECT_EQ(w[2].size, DocDescriptor::kSize);
    // The head state, from the first to the last byte the store changes.
    EXPECT_GE(w[3].offset, HeadState::kOffset);
    EXPECT_LE(w[3].offset + w[3].size, HeadState::kOffset + HeadState::kSize);
    EXPECT_EQ(sectors(w[3]), c.headSectors) << w[3].size << " bytes";
    // The close zeroes what the record used, no more.
    EXPECT_EQ(w[4].offset, StoreJournal::kOffset);
    EXPECT_EQ(w[4].size, w[1].size);
    EXPECT_EQ(fileBytes(StoreJournal::kOffset, StoreJournal::kMaxSize),
              std::string(StoreJournal::kMaxSize, '\0'));
  }
}

// A receipt of a few items, wherever its body and slot fall in their
// sectors: with the directory entry the file system adds, six requests and
// at most 16 sectors on the card.
TEST_F(CardWritesTest, AReceiptStoreTakesAtMostSixteenSectors) {
  mustStore(maker.registration());
  mustStore(maker.shiftOpen());
  // Slots of every place in a sector, bodies across sector boundaries, the
  // largest head-state write (the last operation type's last section).
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const StoreCase receipt = {
        "receipt",
        [i](testing::DocumentMaker& m) -> std::shared_ptr<BaseWorkDocument> {
          return m.receipt(3, {{1000 + i, 1, 20, size_t(4 + 4 * i)}}, 1000 + i);
        },
        0, 0};
    const std::vector<FaultBoard::Write> writes = archiveWritesOf(receipt);
    int total = 1;  // the directory entry
    for (const FaultBoard::Write& w : writes) total += sectors(w);
    EXPECT_EQ(writes.size() + 1, 6u);
    EXPECT_LE(total, 16);
  }
}

}  // namespace
}  // namespace fr
