// A counter store entry whose append failed while its document reached the
// archive: the entry is appended later, by the next registration, shift
// close or archive close or by the next start, in number order and after
// the entries the store already holds (those of an earlier card, which the
// archive cannot give back).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fiscal/bytes.h"
#include "storage/counter_store.h"
#include "storage/fiscal_storage.h"
#include "storage/sd_card.h"
#include "tests/support/archive_fixture.h"

namespace fr {
namespace {

using testing::ArchiveFixture;

using Steps = std::function<void(ArchiveFixture&)>;

void shift(ArchiveFixture& f) {
  f.mustStore(f.maker.shiftOpen());
  f.mustStore(f.maker.receipt(0, {{1500, 1, 1}}, 1500));
  f.mustStore(f.maker.shiftClose());
}

struct Case {
  const char* name;
  // Stored while every write of the counter store fails.
  Steps refused;
  // What comes next, without faults unless it arms its own.
  Steps then;
};

// The counter store at the end of a register's life: a registration and a
// shift on a first card, a new card and a registration on it, then the
// case's steps, with the store's writes failing during refused when failing
// is set.
std::string storeAfter(const Case& c, bool failing) {
  ArchiveFixture f;
  f.mustStore(f.maker.registration());
  shift(f);
  std::filesystem::remove(f.archivePath());
  f.restart();
  f.mustStore(f.maker.registration());
  const std::string early = f.counterStoreBytes();
  EXPECT_EQ(early.size(), 3 * CounterStore::kEntrySize);

  if (failing) f.board.failWritesFrom(1, kCounterStoreFileName);
  c.refused(f);
  EXPECT_EQ(f.board.failedWrites() > 0, failing);
  f.board.clearFaults();
  if (failing) {
    EXPECT_TRUE(f.counterStoreBytes() == early) << "an entry was appended";
  }
  c.then(f);
  return f.counterStoreBytes();
}

TEST(CounterStoreCatchUpTest, AnEntryWhoseAppendFailedIsAppendedLaterInNumberOrder) {
  const Steps registration = [](ArchiveFixture& f) { f.mustStore(f.maker.registration()); };
  const Steps restart = [](ArchiveFixture& f) { f.restart(); };
  const Case cases[] = {
      {"registration, then a shift", registration, shift},
      {"registration, then a restart", registration, restart},
      {"shift close, then a shift", shift, shift},
      {"shift close, then a restart", shift, restart},
      {"two shifts, then a registration",
       [](ArchiveFixture& f) {
         shift(f);
         shift(f);
       },
       registration},
      // A registration made again with the same data in the same second
      // has the first one's fiscal sign: its entry is still its own.
      {"the same registration in the same second, then a restart",
       [](ArchiveFixture& f) {
         DocDescriptor first;
         ASSERT_TRUE(f.archive().readLastDescriptor(&first));
         // Each document moves the time on by a minute.
         f.maker.setTime(first.dateTime() - 60);
         f.mustStore(f.maker.registration());
       },
       restart},
      {"archive close, then a restart",
       [](ArchiveFixture& f) { f.mustStore(f.maker.archiveClose()); }, restart},
      // The entry left out cannot be read at the next shift close: that
      // one's entry waits too rather than go before it.
      {"shift close, unreadable at the next shift close, then a restart", shift,
       [](ArchiveFixture& f) {
         DocDescriptor close;
         ASSERT_TRUE(f.archive().readLastDescriptor(&close));
         f.board.failReadsAt(kArchiveFileName, close.bodyOffset());
         shift(f);
         f.board.clearFaults();
         f.restart();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sound = storeAfter(c, false);
    const std::string mended = storeAfter(c, true);
    EXPECT_EQ(mended.size() / CounterStore::kEntrySize, sound.size() / CounterStore::kEntrySize);
    EXPECT_TRUE(mended == sound);
  }
}

// A last entry whose number was damaged to a lower value: the catch-up
// appends no entry for a document the store holds already, so the reports
// over the store count each shift once.
TEST(CounterStoreCatchUpTest, ADamagedLastEntryNumberAppendsNoEntryAgain) {
  for (uint32_t damaged : {0u, 1u, 3u}) {
    SCOPED_TRACE(damaged);
    ArchiveFixture f;
    f.mustStore(f.maker.registration());
    shift(f);
    shift(f);
    std::string store = f.counterStoreBytes();
    ASSERT_EQ(store.size(), 3 * CounterStore::kEntrySize);
    storeU32(&store, 2 * CounterStore::kEntrySize + 1, damaged);
    testing::writeFile(f.sim.nvPath(kCounterStoreFileName), store);
    f.restart();
    shift(f);
    f.restart();
    const std::string after = f.counterStoreBytes();
    EXPECT_EQ(after.size(), 4 * CounterStore::kEntrySize);
    EXPECT_TRUE(after.compare(0, store.size(), store) == 0);
  }
}

}  // namespace
}  // namespace fr
