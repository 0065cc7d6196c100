// The document archive: creation and the start-up check, the file layout,
// storing and loading every document type, the counter updates and their
// floors, the slot guard, and what a failed write leaves behind.
#include "storage/fiscal_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/identity_store.h"
#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/document_factory.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "fiscal/bytes.h"
#include "fiscal/crc.h"
#include "storage/archive_layout.h"
#include "storage/sd_card.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/le_bytes.h"
#include "tests/support/sample_counters.h"
#include "tests/support/stored_document.h"

namespace fr {
namespace {

using L = ArchiveLayout;
using Set = FiscalStorage::CounterSet;
using testing::readFile;
using testing::ReceiptItem;
using testing::writeFile;

// The four bytes of a number as the archive file holds them, for direct comparison with bytes read
// from the file or for patching them.
constexpr auto u32 = testing::le32;

// The helpers read through the archive's public calls and check the result without stopping the
// test. The fixture makes the archive file on the first use of archive(), so whatever must exist
// before that, such as a counter store, has to be written first.
class FiscalStorageTest : public ::testing::Test, protected testing::ArchiveFixture {
 protected:
  Counters counters(Set which) {
    Counters c;
    EXPECT_TRUE(archive().readCounters(which, &c));
    return c;
  }
  GrossCounters gross() {
    GrossCounters g;
    EXPECT_TRUE(archive().readGrossCounters(&g));
    return g;
  }
  std::array<SectionCounters, 4> sections() {
    std::array<SectionCounters, 4> s;
    EXPECT_TRUE(archive().readSectionCounters(s));
    return s;
  }
  DocDescriptor last() {
    DocDescriptor d;
    EXPECT_TRUE(archive().readLastDescriptor(&d));
    return d;
  }
  // The check is not fatal, so a failed load can hand back a null pointer; test it before use
  // where the load is in question.
  std::shared_ptr<BaseWorkDocument> load(uint32_t number) {
    std::shared_ptr<BaseWorkDocument> doc;
    EXPECT_EQ(archive().loadDocument(number, &doc), 0) << number;
    return doc;
  }

  // A registered register with an open shift holding the given drawer cash.
  void openShiftWithCash(int64_t cash) {
    // The registration is document 1 and the shift open document 2. A deposit, when cash is above
    // zero, is document 3, so the next number a test sees depends on the argument.
    mustStore(maker.registration());
    mustStore(maker.shiftOpen());
    if (cash > 0) mustStore(maker.cash(true, cash));
  }

  // The head area and the end of the body area, to tell that a refused
  // store changed nothing.
  std::string snapshot() { return readFile(archivePath()).substr(8); }
};

// The identifier as the archive makes it, computed here from its parts.
uint32_t expectedId(uint32_t t, const std::string& key) {
  // The generator is seeded with the time and its first value is taken, so another rand() call in
  // between would change the identifier. The upper half is the local date: 15 March 2024 gives 24
  // << 25, 3 << 21 and 15 << 16, together 0x306F0000. The lower 16 bits are the CRC of time,
  // random value and key.
  std::srand(t);
  uint32_t r = static_cast<uint32_t>(std::rand());
  std::string data = u32(t) + u32(r) + key;
  std::time_t when = t;
  struct tm local = {};
  localtime_r(&when, &local);
  return (uint32_t(local.tm_year - 100) << 25) | (uint32_t(local.tm_mon + 1) << 21) |
         (uint32_t(local.tm_mday) << 16) | crc16(data);
}

TEST_F(FiscalStorageTest, NewArchiveIsTheZeroHeadAreaWithItsFields) {
  // The second in which the archive is created is not known exactly. The clock is read on both
  // sides of the creation, and an identifier matching any second in between is accepted.
  const int64_t before = board.now();
  FiscalStorage& a = archive();
  const int64_t after = board.now();

  std::string file = readFile(archivePath());
  ASSERT_EQ(file.size(), L::kHeadSize);
  const uint32_t archiveId = loadU32(file, 4);
  bool idMatches = false;
  for (int64_t t = before; t <= after; ++t) {
    idMatches = idMatches || archiveId == expectedId(static_cast<uint32_t>(t), id.key);
  }
  EXPECT_TRUE(idMatches) << std::hex << archiveId;
  EXPECT_EQ(a.archiveId(), archiveId);

  // The expected image is built from zeros, with the fields of a new archive laid over it.
  // Comparing the whole head area also shows that nothing else was written there.
  std::string expected(L::kHeadSize, '\0');
  storeU32(&expected, 0, L::kMagic);
  storeU32(&expected, 4, archiveId);
  storeU32(&expected, L::kSecondMagicOffset, L::kMagic);
  expected.replace(L::kRegistrationCountersOffset, Counters::kSize, Counters().toBytes());
  expected.replace(L::kGrossCountersOffset, GrossCounters::kSize, GrossCounters().toBytes());
  EXPECT_TRUE(file == expected);
  EXPECT_EQ(file.substr(0, 4), std::string("\x03\x89\x23\xF4"));

  // Base number 0: the first document is number 1, in slot 8, its body
  // right after the head area.
  auto first = maker.registration();
  // This is the first store in an empty archive, so it fixes where numbering, slots and bodies
  // begin. The slot must hold the same 64 bytes as the last-document descriptor.
  mustStore(first);
  EXPECT_EQ(first->docNumber(), 1u);
  DocDescriptor d = last();
  EXPECT_EQ(d.number(), 1u);
  EXPECT_EQ(d.bodyOffset(), L::kHeadSize);
  EXPECT_EQ(fileBytes(8, 64), d.toBytes());
  EXPECT_EQ(fileBytes(L::kHeadSize, d.bodyLength()), first->storedBody());
  EXPECT_EQ(d.bodyCrc(), crc16(first->storedBody()));
}

TEST_F(FiscalStorageTest, NewArchiveTakesItsBaseAndCountersFromTheCounterStore) {
  // The store of an earlier card: a registration, then shift 3 closed by
  // document 57.
  CounterStore store(board);
  // The store is filled before archive() is first called, because creation reads the base number
  // and the counters from it once.
  DocDescriptor earlier, close;
  earlier.setType(1);
  earlier.setNumber(40);
  close.setType(2);
  close.setNumber(57);
  close.setShiftNumber(3);
  close.setDateTime(1700000000);
  Counters shift = testing::sampleCounters();
  ASSERT_TRUE(store.appendEntry(&earlier, nullptr));
  ASSERT_TRUE(store.appendEntry(&close, &shift));
  Counters sinceRegistration;
  GrossCounters storeGross;
  // The expected counters are asked of the store itself before the archive exists, so the test
  // compares the copy and not the summing.
  ASSERT_TRUE(store.countersSinceRegistration(&sinceRegistration));
  ASSERT_TRUE(store.grossCounters(&storeGross));

  FiscalStorage& a = archive();
  EXPECT_EQ(fileBytes(L::kBaseNumberOffset, 4), u32(57));
  EXPECT_EQ(counters(Set::kSinceRegistration), sinceRegistration);
  EXPECT_EQ(gross(), storeGross);

  // Document numbers base+1 … base+250000 have slots; nothing else does.
  DocDescriptor d;
  // The base is 57, so slots run from 58 to 57 + 250000 = 250057. A slot that exists reads
  // successfully even while no document is in it.
  for (uint32_t n : {0u, 1u, 57u, 250058u}) EXPECT_FALSE(a.readDescriptor(n, &d)) << n;
  for (uint32_t n : {58u, 250057u}) EXPECT_TRUE(a.readDescriptor(n, &d)) << n;
  std::shared_ptr<BaseWorkDocument> doc;
  EXPECT_EQ(a.loadDocument(57, &doc), FiscalStorage::kNoSuchDocument);

  // Without a shift in the archive, the status comes from the store.
  a.loadStatus();
  EXPECT_EQ(FrStatus::shiftNumber(), 3);
  EXPECT_EQ(FrStatus::openDocNumber(), 57u);
  EXPECT_EQ(FrStatus::closeTime(), 1700000000u);
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kShiftOpen));
  EXPECT_EQ(FrStatus::cash(), shift.cashInDrawer());

  // The new archive holds no registration yet: its first document is one,
  // carrying the counters since the previous registration.
  auto registration = std::static_pointer_cast<FiscalizationDocument>(maker.registration());
  mustStore(registration);
  // The registration takes base + 1 and names itself as the registration it belongs to.
  EXPECT_EQ(registration->docNumber(), 58u);
  EXPECT_EQ(registration->regDocNumber(), 58u);
  ASSERT_NE(registration->regCounters(), nullptr);
  EXPECT_EQ(*registration->regCounters(), sinceRegistration);
  EXPECT_EQ(fileBytes(8, 64), last().toBytes());
  EXPECT_EQ(last().bodyOffset(), L::kHeadSize);
  // Once a document is stored, 57 is below the first slot and gives an archive error, while 59
  // lies past the newest document and is reported as not existing. Before the first store 57 gave
  // the latter answer.
  EXPECT_EQ(a.loadDocument(57, &doc), FiscalStorage::kArchiveError);
  EXPECT_EQ(a.loadDocument(59, &doc), FiscalStorage::kNoSuchDocument);
  EXPECT_EQ(a.loadDocument(58, &doc), 0);
  EXPECT_EQ(fileBytes(L::kRegistrationHistoryOffset, 4), u32(58));
}

TEST_F(FiscalStorageTest, StartUpCheckOfAnExistingArchive) {
  // Both foreign records are sealed with this device's key, so their seals hold and only the
  // serial or the registration number differs. The rejections therefore come from comparing
  // identities, not from a broken seal.
  ModelData otherModel;
  otherModel.setSerial("9999999999");
  ASSERT_TRUE(otherModel.seal(id.key));
  RegData otherReg = id.reg;
  otherReg.setRegistrationNumber("0000000009999999");
  ASSERT_TRUE(otherReg.seal(id.model.serialText(), id.key));

  struct Case {
    const char* name;
    uint64_t offset;    // patched bytes
    std::string bytes;  // none when empty
    bool deviceRegistered;
    bool accepted;
    uint16_t raised;   // flags set afterwards
    uint16_t cleared;  // flags clear afterwards
  };
  const Case cases[] = {
      {"intact, never registered", 0, "", true, true, 0, FrStatus::kRegistered},
      {"first magic", 0, u32(0xF4238904), true, false, 0, 0},
      {"second magic", L::kSecondMagicOffset, u32(0), true, false, 0, 0},
      {"identifier 0", 4, u32(0), true, false, 0, 0},
      {"another device's model", L::kModelDataOffset, otherModel.bytes(), true, false,
       FrStatus::kForeignArchive, 0},
      {"this device's registration", L::kRegDataOffset, id.reg.bytes(), true, true,
       FrStatus::kRegistered, 0},
      {"another registration", L::kRegDataOffset, otherReg.bytes(), true, false, 0,
       FrStatus::kUsableArchive},
      {"neither registered", 0, "", false, true, 0, FrStatus::kRegistered},
  };
  // Creates the archive once; its bytes are the clean starting point that each case restores
  // before patching.
  archive();
  const std::string pristine = readFile(archivePath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(archivePath(), pristine);
    if (!c.bytes.empty()) patchFile(c.offset, c.bytes);
    const std::string checked = readFile(archivePath());
    identityStore().publish(c.deviceRegistered ? id.reg : RegData());
    // Both flags are raised beforehand, so a case that expects one clear proves the check lowered
    // it rather than never touched it.
    FrStatus::setFlags(FrStatus::kRegistered | FrStatus::kUsableArchive);
    // A new object carries nothing over from the one that made the file, so its verdict rests on
    // the file and the published identity.
    FiscalStorage storage(board, archivePath());
    EXPECT_EQ(storage.createOrVerify(), c.accepted);
    EXPECT_EQ(FrStatus::flags() & c.raised, c.raised);
    EXPECT_EQ(FrStatus::flags() & c.cleared, 0);
    // An archive that fails the check is kept as it is, never made anew.
    EXPECT_TRUE(readFile(archivePath()) == checked);
  }
}

// Only a creation provably cut short is made again: no first magic (at
// most the first bytes of it, from a torn write) and no slot filled. Any
// other file that fails the checks stays exactly as it is, with one
// diagnostic line, and the archive is not used.
TEST_F(FiscalStorageTest, OnlyACreationCutShortIsMadeAgain) {
  archive();
  const std::string fresh = readFile(archivePath());
  mustStore(maker.registration());
  mustStore(maker.shiftOpen());
  const std::string stored = readFile(archivePath());
  const std::string noMagic = std::string(4, '\0') + fresh.substr(4);
  struct Case {
    const char* name;
    std::string file;
    bool remade;
  };
  const Case cases[] = {
      {"with documents, cut to 16777219 bytes", stored.substr(0, L::kHeadSize - 1), false},
      {"with documents, cut inside the slots", stored.substr(0, 4096), false},
      {"without documents, cut to 16777219 bytes", fresh.substr(0, L::kHeadSize - 1), false},
      {"without the first magic, a slot filled", std::string(4, '\0') + stored.substr(4), false},
      {"another first magic, no slot filled", u32(0xF4238904) + fresh.substr(4), false},
      {"zeros up to the first slots", std::string(1 << 20, '\0'), true},
      {"zeros up to the base number", std::string(L::kBaseNumberOffset, '\0'), true},
      {"whole but the first magic", noMagic, true},
      {"whole, the first magic torn after 2 bytes",
       std::string("\x03\x89\0\0", 4) + fresh.substr(4), true},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(archivePath(), c.file);
    FrStatus::setFlags(FrStatus::kUsableArchive);
    FiscalStorage storage(board, archivePath());
    ::testing::internal::CaptureStdout();
    const bool usable = storage.createOrVerify();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(usable, c.remade);
    if (c.remade) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(readFile(archivePath()).size(), L::kHeadSize);
      EXPECT_EQ(fileBytes(0, 4), u32(L::kMagic));
    } else {
      EXPECT_TRUE(readFile(archivePath()) == c.file);
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
      EXPECT_NE(out.find(archivePath()), std::string::npos) << out;
    }
  }
}

TEST_F(FiscalStorageTest, EveryDocumentTypeLoadsBackAsStored) {
  auto registration = std::static_pointer_cast<FiscalizationDocument>(maker.registration());
  mustStore(registration);
  auto open = maker.shiftOpen();
  mustStore(open);
  auto deposit = maker.cash(true, 50000);
  mustStore(deposit);
  auto receipt = maker.receipt(0, {{10000, 1, 1}, {5000, 2, 2}, {2500, 1, 2}}, 20000);
  mustStore(receipt);
  auto withdrawal = maker.cash(false, 1000);
  mustStore(withdrawal);
  // Read before the close is stored, since the document must carry the shift's counters as they
  // stood at that moment.
  const Counters shiftBeforeClose = counters(Set::kShift);
  auto close = std::static_pointer_cast<CloseCycleDoc>(maker.shiftClose());
  mustStore(close);
  // Taken after the shift close and before the archive close, for the same reason: these are the
  // values the archive close has to carry.
  const Counters sinceRegistration = counters(Set::kSinceRegistration);
  const GrossCounters grossBeforeClose = gross();
  auto archiveClose = std::static_pointer_cast<ArchiveCloseDoc>(maker.archiveClose());
  mustStore(archiveClose);

  ASSERT_NE(close->shiftCounters(), nullptr);
  EXPECT_EQ(*close->shiftCounters(), shiftBeforeClose);
  ASSERT_NE(archiveClose->regCounters(), nullptr);
  EXPECT_EQ(*archiveClose->regCounters(), sinceRegistration);
  ASSERT_NE(archiveClose->grossSnapshot(), nullptr);
  EXPECT_EQ(*archiveClose->grossSnapshot(), grossBeforeClose);

  // In storing order, so that stored[n - 1] is document n of a new archive. Moving an entry
  // without moving its store would compare different documents.
  const std::shared_ptr<BaseWorkDocument> stored[] = {registration, open,  deposit,     receipt,
                                                      withdrawal,   close, archiveClose};
  for (uint32_t n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    auto back = load(n);
    ASSERT_NE(back, nullptr);
    if (auto* reg = dynamic_cast<FiscalizationDocument*>(back.get())) {
      // A registration rebuilt from its elements is sealed again before
      // it is printed.
      ASSERT_TRUE(reg->resealRegistration(id.key));
      EXPECT_EQ(reg->regData(), registration->regData());
    }
    testing::expectSameDocument(*stored[n - 1], *back);
  }
  auto back = std::static_pointer_cast<ReceiptDoc>(load(4));
  EXPECT_EQ(back->items().size(), 3u);
  EXPECT_EQ(back->taxSums(), receipt->taxSums());
  EXPECT_EQ(back->total(), receipt->total());
  // The items add up to 10000 + 5000 + 2500 = 17500, so 20000 paid leaves 2500 of change, which
  // must survive the reload.
  EXPECT_EQ(back->change().raw(), 20000 - 17500);
  auto closeBack = std::static_pointer_cast<CloseCycleDoc>(load(6));
  ASSERT_NE(closeBack->shiftCounters(), nullptr);
  EXPECT_EQ(*closeBack->shiftCounters(), shiftBeforeClose);
  // The printed block is compared too, so a reloaded document prints its counters the same as the
  // original did.
  EXPECT_EQ(closeBack->printCountersBlock(), close->printCountersBlock());
  auto archiveBack = std::static_pointer_cast<ArchiveCloseDoc>(load(7));
  EXPECT_EQ(archiveBack->printCountersBlock(), archiveClose->printCountersBlock());
  EXPECT_EQ(std::static_pointer_cast<CashCtrlDocument>(load(5))->amount().raw(), 1000);
}

TEST_F(FiscalStorageTest, BodiesFollowEachOtherAndEachSlotHoldsItsDescriptor) {
  openShiftWithCash(0);
  auto receipt = maker.receipt(0, {{10000, 1, 1}, {5000, 2, 2}}, 15000);
  mustStore(receipt);
  mustStore(maker.cash(true, 100));

  uint64_t expectedOffset = L::kHeadSize;
  for (uint32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    DocDescriptor d;
    ASSERT_TRUE(archive().readDescriptor(n, &d));
    // Slot n starts at 8 + 64 × (n - 1): document 4 is at 200.
    EXPECT_EQ(fileBytes(8 + 64 * (n - 1), 64), d.toBytes());
    EXPECT_EQ(d.number(), n);
    EXPECT_EQ(d.regDocNumber(), 1u);
    EXPECT_EQ(d.bodyOffset(), expectedOffset);
    expectedOffset += d.bodyLength();
  }
  // The running offset ends at the file size, so there is no gap between bodies and nothing after
  // the last one.
  EXPECT_EQ(readFile(archivePath()).size(), expectedOffset);
  EXPECT_EQ(last(), [&] {
    DocDescriptor d;
    archive().readDescriptor(4, &d);
    return d;
  }());

  // A receipt's body is its sealed part and its further parts; the body
  // CRC covers the sealed part only.
  DocDescriptor d;
  // Document 3 is the receipt: the registration and the shift open come before it.
  ASSERT_TRUE(archive().readDescriptor(3, &d));
  std::string parts = receipt->storedBody() + receipt->taxPart() + receipt->sectionPart();
  // The item parts come from an iteration kept inside the receipt: firstItemPart() starts it again
  // and an empty string ends it. The order here, sealed part, tax part, section part, items, is
  // the order on the card.
  for (std::string p = receipt->firstItemPart(); !p.empty(); p = receipt->nextItemPart()) {
    parts += p;
  }
  EXPECT_EQ(fileBytes(d.bodyOffset(), d.bodyLength()), parts);
  EXPECT_EQ(d.bodyCrc(), crc16(receipt->storedBody()));
}

TEST_F(FiscalStorageTest, ReceiptOfExactlyTheLargestBodyIsStoredOneByteMoreIsNot) {
  openShiftWithCash(0);
  // The receipt's own element guard keeps what the host adds well below
  // the largest body, so the items beyond the first come in through the
  // restore path, which applies no guard: the archive's limit is the last
  // line of defence.
  auto sizeOf = [](ReceiptDoc& r) {
    size_t size = r.storedBody().size() + r.taxPart().size() + r.sectionPart().size();
    for (std::string p = r.firstItemPart(); !p.empty(); p = r.nextItemPart()) size += p.size();
    return size;
  };
  auto bigReceipt = [&](size_t nameLength, size_t extraItems) {
    Cashier cashier = testing::testCashier();
    // Each further letter of the name adds one byte to the sealed part, which gives the fine
    // adjustment that whole items cannot.
    cashier.name.assign(nameLength, 'N');
    auto r = maker.receipt(0, {{100, 1, 1}}, 0, 0, cashier);
    TlvTag item;
    EXPECT_TRUE(item.parse(r->firstItemPart()));
    // Copies of the receipt's own first item go in as stored elements, so each adds the same
    // number of bytes and the size can be calculated.
    for (size_t i = 0; i < extraItems; ++i) r->setStoredTag(item);
    return r;
  };
  const size_t one = sizeOf(*bigReceipt(1, 0));
  const size_t perItem = sizeOf(*bigReceipt(1, 1)) - one;
  // The division rounds down and one item is added, so the body ends less than 200 bytes short of
  // the limit, provided an item is no larger than 200 bytes. The assertion below catches the case
  // where it overshoots.
  const size_t extra = (L::kMaxReceiptBody - 200 - one) / perItem + 1;
  const size_t size = sizeOf(*bigReceipt(1, extra));
  ASSERT_LE(size, L::kMaxReceiptBody);
  // The cashier's name is in the sealed part: it sets the size to the byte.
  const size_t nameLength = 1 + L::kMaxReceiptBody - size;
  ASSERT_LT(nameLength, BaseWorkDocument::kStoredNameSize);

  auto refused = bigReceipt(nameLength + 1, extra);
  ASSERT_EQ(sizeOf(*refused), L::kMaxReceiptBody + 1);
  const std::string before = snapshot();
  // The oversized receipt goes first, so the unchanged snapshot and the receipt count of 1 at the
  // end both show that it left no trace.
  EXPECT_EQ(archive().storeDocument(refused), FiscalStorage::kBodyTooLarge);
  EXPECT_TRUE(snapshot() == before);

  auto fits = bigReceipt(nameLength, extra);
  ASSERT_EQ(sizeOf(*fits), L::kMaxReceiptBody);
  mustStore(fits);
  EXPECT_EQ(last().bodyLength(), L::kMaxReceiptBody);
  // The count is the receipt's own item plus the added ones.
  EXPECT_EQ(std::static_pointer_cast<ReceiptDoc>(load(fits->docNumber()))->items().size(),
            extra + 1);
  EXPECT_EQ(counters(Set::kShift).receiptsCount(), 1u);
}

TEST_F(FiscalStorageTest, DocumentsTheArchiveRefuses) {
  openShiftWithCash(1000);
  const std::string before = snapshot();

  EXPECT_EQ(archive().storeDocument(nullptr), FiscalStorage::kNotStorable);
  // No registration record: the document cannot be stored.
  auto unregistered = makeDocument(7, identityStore().modelData(), nullptr, testing::testCashier());
  // Passing no registration record makes this fail on the document itself; the archive and the
  // open shift are in order.
  EXPECT_EQ(archive().storeDocument(unregistered), FiscalStorage::kNotStorable);
  // Signed with another key, the identity checks fail and nothing seals.
  auto doc = maker.cash(true, 100);
  identityStore().setDeviceKey("another-key-0123");
  // The document was made under the proper key and only the store runs under the other one. The
  // key is put back at once because the same document is used for the failures below.
  EXPECT_EQ(archive().storeDocument(doc), FiscalStorage::kSealFailed);
  identityStore().setDeviceKey(id.key);
  EXPECT_TRUE(snapshot() == before);

  // The last-document slot cannot be read.
  board.failReadsAt(kArchiveFileName, L::kLastDocumentOffset);
  // Number and place of a new document follow from the last-document slot, so when it cannot be
  // read the store must stop before writing.
  EXPECT_EQ(archive().storeDocument(doc), FiscalStorage::kArchiveError);
  board.clearFaults();
  EXPECT_TRUE(snapshot() == before);

  // An archive that cannot be opened.
  board.failOpens(kArchiveFileName);
  // A new object is needed here, as the fixture's own has already opened the file.
  FiscalStorage unopened(board, archivePath());
  EXPECT_FALSE(unopened.createOrVerify());
  EXPECT_FALSE(unopened.openArchive());
  EXPECT_EQ(unopened.storeDocument(doc), FiscalStorage::kArchiveError);
  board.clearFaults();

  // No archive file.
  std::filesystem::remove(archivePath());
  FiscalStorage missing(board, archivePath());
  // Opening does not create a file, so the object stays without an archive. The queries that
  // follow must then answer with zeros or false.
  EXPECT_FALSE(missing.openArchive());
  EXPECT_EQ(missing.storeDocument(doc), FiscalStorage::kArchiveError);
  EXPECT_EQ(missing.registrationCount(), 0);
  EXPECT_EQ(missing.archiveId(), 0u);
  EXPECT_EQ(missing.freeCapacity(), 0u);
  EXPECT_EQ(missing.lastDocument().number, 0u);
  Counters c;
  EXPECT_FALSE(missing.readCounters(Set::kShift, &c));
}

TEST_F(FiscalStorageTest, NoDocumentPastTheLastSlot) {
  openShiftWithCash(1000);
  // Pretend the archive has taken its 250000th document.
  DocDescriptor full = last();
  full.setNumber(250000);
  patchFile(L::kLastDocumentOffset, full.toBytes());
  // Capacity is limited by the slots left, 250000 - 250000 = 0, whatever space the card has.
  EXPECT_EQ(archive().freeCapacity(), 0u);

  const std::string headBefore = fileBytes(0, L::kHeadSize);
  // Document 250001 would have its slot at 8 + 64 × 250000 = 16000008, just behind the last
  // document slot. The number has to be refused before an offset is made from it.
  EXPECT_EQ(store(maker.cash(true, 100)), FiscalStorage::kArchiveError);
  // The number 250001 would have given the offset of a last-of-a-kind
  // slot; nothing in the head area was written.
  EXPECT_TRUE(fileBytes(0, L::kHeadSize) == headBefore);
  DocDescriptor d;
  EXPECT_FALSE(archive().readDescriptor(250001, &d));
  EXPECT_TRUE(archive().readDescriptor(250000, &d));
}

TEST_F(FiscalStorageTest, FreeCapacityIsTheUsableSpaceAtTheLargestBody) {
  archive();
  // 10 largest bodies of usable space: four fifths of 409600 free bytes.
  writeFile(dir.file("card.size"), std::to_string(L::kHeadSize + 409600));
  // Four fifths of 409600 is 327680, ten times 32768. With one byte less the quotient falls just
  // below ten and is rounded down.
  EXPECT_EQ(archive().freeCapacity(), 10u);
  writeFile(dir.file("card.size"), std::to_string(L::kHeadSize + 409599));
  EXPECT_EQ(archive().freeCapacity(), 9u);

  // Plenty of space: the slots left cap it.
  writeFile(dir.file("card.size"), "100000000000");
  EXPECT_EQ(archive().freeCapacity(), 250000u);
  mustStore(maker.registration());
  // The descriptor of a real document is altered, so only its number is artificial: 250000 -
  // 249996 leaves 4 slots.
  DocDescriptor d = last();
  d.setNumber(249996);
  patchFile(L::kLastDocumentOffset, d.toBytes());
  EXPECT_EQ(archive().freeCapacity(), 4u);
}

TEST_F(FiscalStorageTest, CashMovesTheDrawerAndAWithdrawalNeverTakesMoreThanIsThere) {
  openShiftWithCash(0);
  mustStore(maker.cash(true, 1500));
  EXPECT_EQ(counters(Set::kShift).cashInDrawer(), 1500u);
  EXPECT_EQ(counters(Set::kShift).depositsSum(), 1500u);
  EXPECT_EQ(counters(Set::kSinceRegistration).depositsCount(), 1);
  EXPECT_EQ(gross().depositsSum(), 1500u);

  // The status lets a withdrawal of 5000 through; the archive holds 1500.
  FrStatus::setCash(5000);
  // The amount booked is cut to the drawer, 1500 of the 5000 asked for. Subtracting the full
  // amount from an unsigned counter would wrap round to a huge sum.
  mustStore(maker.cash(false, 5000));
  for (Set which : {Set::kShift, Set::kSinceRegistration}) {
    Counters c = counters(which);
    EXPECT_EQ(c.cashInDrawer(), 0u);
    EXPECT_EQ(c.withdrawalsCount(), 1);
    EXPECT_EQ(c.withdrawalsSum(), 1500u);
  }
  // The gross counters must record the same cut amount, or they would no longer agree with the
  // shift.
  EXPECT_EQ(gross().withdrawalsSum(), 1500u);
  EXPECT_EQ(gross().withdrawalsCount(), 1);
}

TEST(FiscalStorageReceiptTest, ReceiptsMoveTheirBlocksTheDrawerAndTheSectionSums) {
  struct Case {
    uint8_t type;
    uint64_t drawerAfter;  // from 1000.00 in the drawer
    bool moneyIn;
  };
  const Case cases[] = {
      {0, 100000 + 15000, true},
      {1, 100000 - 15000, false},
      {2, 0, false},  // paid out more than the archive's drawer holds
      {3, 100000 + 15000, true},
      {9, 100000 - 15000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    // Each case gets a fixture of its own, with its own card and archive, so the counters hold one
    // receipt and no sums from the case before.
    testing::ArchiveFixture fresh;
    auto& a = fresh.archive();
    fresh.mustStore(fresh.maker.registration());
    fresh.mustStore(fresh.maker.shiftOpen());
    fresh.mustStore(fresh.maker.cash(true, 100000));
    // The status is told of more cash than there is, so that the receipt can be made and the floor
    // in the archive is what gets tested.
    if (c.type == 2) FrStatus::setCash(1000000);
    const int64_t price = c.type == 2 ? 150000 : 10000;
    auto r = fresh.maker.receipt(c.type, {{price, 1, 1}, {5000, 2, 2}}, price + 5000);
    fresh.mustStore(r);

    // Types 0 to 3 have an operation block. Type 9 still counts as a receipt and moves the drawer,
    // but no block and no section sum.
    const bool blocks = c.type < 4;
    for (Set which : {Set::kShift, Set::kSinceRegistration}) {
      Counters k;
      ASSERT_TRUE(a.readCounters(which, &k));
      EXPECT_EQ(k.receiptsCount(), 1u);
      EXPECT_EQ(k.cashInDrawer(), c.drawerAfter);
      for (int t = 0; t < 4; ++t) {
        const OperationCounters& b = k.block(t);
        const bool mine = blocks && t == c.type;
        EXPECT_EQ(b.type(), t);
        EXPECT_EQ(b.count(), mine ? 1u : 0u);
        // Only the drawer is floored. For type 2 the block keeps the full 150000 + 5000 = 155000
        // although the drawer held just 100000.
        EXPECT_EQ(b.total(), mine ? uint64_t(price + 5000) : 0u);
        EXPECT_EQ(b.cash(), mine ? uint64_t(price + 5000) : 0u);
        for (int code = 1; code <= 5; ++code) {
          auto sum = r->taxSums().find(code);
          // A tax code the receipt does not use has no entry in its sums, and the counter must
          // then be zero.
          uint64_t expected = mine && sum != r->taxSums().end() ? sum->second.raw() : 0;
          EXPECT_EQ(b.tax(code), expected) << code;
        }
      }
    }
    GrossCounters g;
    ASSERT_TRUE(a.readGrossCounters(&g));
    EXPECT_EQ(g.receiptsCount(), 1u);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(g.block(t).count(), blocks && t == c.type ? 1u : 0u);
    std::array<SectionCounters, 4> s;
    ASSERT_TRUE(a.readSectionCounters(s));
    for (int t = 0; t < 4; ++t) {
      const bool mine = blocks && t == c.type;
      // The section sums are kept per operation type, so the amounts must appear under the
      // receipt's type and nowhere else.
      EXPECT_EQ(s[t].sum(1), mine ? uint64_t(price) : 0u);
      EXPECT_EQ(s[t].sum(2), mine ? 5000u : 0u);
    }
  }
}

TEST_F(FiscalStorageTest, ShiftOpenStartsFreshCountersKeepingTheDrawer) {
  openShiftWithCash(30000);
  mustStore(maker.receipt(0, {{10000, 1, 3}}, 10000));
  mustStore(maker.shiftClose());
  // Read before the second open, since the number of shifts since registration goes up when a
  // shift opens, not when it closes.
  const uint16_t shiftsBefore = counters(Set::kSinceRegistration).shiftNumber();
  auto open = maker.shiftOpen();
  mustStore(open);

  ASSERT_EQ(open->shiftNumber(), 2);
  Counters expected;
  expected.setShiftNumber(2);
  // The drawer is carried over: 30000 deposited and 10000 from the receipt. Everything else in the
  // shift set starts from default values.
  expected.setCashInDrawer(40000);
  EXPECT_EQ(counters(Set::kShift), expected);
  for (const SectionCounters& s : sections()) EXPECT_EQ(s, SectionCounters());
  EXPECT_EQ(counters(Set::kSinceRegistration).shiftNumber(), shiftsBefore + 1);
  // The counters since registration go on across the shift change, so the receipt of the first
  // shift is still in them.
  EXPECT_EQ(counters(Set::kSinceRegistration).receiptsCount(), 1u);
  EXPECT_EQ(gross().shiftNumber(), 2);
  EXPECT_EQ(fileBytes(L::kLastShiftOpenOffset, 64), last().toBytes());
}

TEST_F(FiscalStorageTest, RegistrationsAreCountedAndReplaceTheRegistrationData) {
  openShiftWithCash(7000);
  mustStore(maker.receipt(0, {{10000, 1, 1}}, 10000));
  mustStore(maker.shiftClose());
  const Counters beforeSecond = counters(Set::kSinceRegistration);
  auto second =
      std::static_pointer_cast<FiscalizationDocument>(maker.registration("0000000002345678"));
  mustStore(second);
  auto third =
      std::static_pointer_cast<FiscalizationDocument>(maker.registration("0000000003456789"));
  mustStore(third);

  EXPECT_EQ(archive().registrationCount(), 3);
  // The history holds the document numbers of the registrations, four bytes each and in order; the
  // entry after the third is still zero.
  EXPECT_EQ(fileBytes(L::kRegistrationHistoryOffset, 16),
            u32(1) + u32(second->docNumber()) + u32(third->docNumber()) + u32(0));
  // The counters since the previous registration travel with the next one.
  ASSERT_NE(second->regCounters(), nullptr);
  EXPECT_EQ(*second->regCounters(), beforeSecond);
  Counters reset;
  // A registration clears the counters since registration but not the drawer: 7000 + 10000 = 17000
  // is still there after two of them.
  reset.setCashInDrawer(17000);
  EXPECT_EQ(counters(Set::kSinceRegistration), reset);

  EXPECT_EQ(fileBytes(L::kLastFiscalizationOffset, 64), last().toBytes());
  EXPECT_EQ(fileBytes(L::kModelDataOffset, ModelData::kSize), third->modelData().bytes());
  EXPECT_EQ(fileBytes(L::kRegDataOffset, RegData::kSize), third->regData().bytes());
  // The registration data ends up in three places that must agree: the head area of the archive,
  // the published identity, and the device memory, where it starts at byte 48.
  EXPECT_EQ(*identityStore().regData(), third->regData());
  EXPECT_EQ(readFile(dir.file("eeprom")).substr(48, RegData::kSize), third->regData().bytes());
  EXPECT_FALSE(FrStatus::testFlags(FrStatus::kDeviceDataError));

  // A document under the third registration carries its number.
  auto open = maker.shiftOpen();
  mustStore(open);
  EXPECT_EQ(open->regDocNumber(), third->docNumber());
}

TEST_F(FiscalStorageTest, TheRegistrationHistoryTakesFiftyAtMost) {
  mustStore(maker.registration());
  // Sets just the count byte, which is quicker than storing fifty registrations. The store must
  // refuse from the count before it writes an entry behind the last one.
  patchFile(L::kRegistrationCountOffset, std::string(1, char(50)));
  const std::string before = fileBytes(0, L::kHeadSize);
  EXPECT_EQ(store(maker.registration("0000000002345678")), FiscalStorage::kArchiveError);
  // Nothing of the head area moved: not the count, not the section sums
  // behind the history.
  const std::string after = fileBytes(0, L::kHeadSize);
  // This is the slot of document 2, at 72. It is left out of the comparison because the failed
  // store may have written its descriptor there, which does not matter while the last-document
  // slot still names document 1.
  const size_t secondSlot = 8 + 64;
  EXPECT_TRUE(after.substr(0, secondSlot) == before.substr(0, secondSlot));
  EXPECT_TRUE(after.substr(secondSlot + 64) == before.substr(secondSlot + 64));
}

// The decision on failed updates: the last-document slot is written only
// when everything before it was, so the next store takes the same number
// and place and the document is kept once.
TEST_F(FiscalStorageTest, AFailedUpdateLeavesTheLastDocumentForTheNextStore) {
  openShiftWithCash(5000);
  const DocDescriptor before = last();
  const Counters shiftBefore = counters(Set::kShift);

  struct Case {
    const char* name;
    uint64_t failingOffset;
    // A plain function pointer, so the lambdas capture nothing and must return exactly this type;
    // the receipt case therefore spells out its return type. Each document is made only when its
    // case runs.
    std::shared_ptr<BaseWorkDocument> (*make)(testing::DocumentMaker&);
  };
  // The faults hit different stages: a counter set, the slot for the latest of a kind, and the
  // document's own slot. Three documents are stored already, so the fourth slot is at 8 + 64 × 3 =
  // 200.
  const Case cases[] = {
      {"receipt, gross counters", L::kGrossCountersOffset,
       [](testing::DocumentMaker& m) -> std::shared_ptr<BaseWorkDocument> {
         return m.receipt(0, {{1000, 1, 1}}, 1000);
       }},
      {"deposit, counters since registration", L::kRegistrationCountersOffset,
       [](testing::DocumentMaker& m) { return m.cash(true, 1000); }},
      {"shift close, its slot", L::kLastShiftCloseOffset,
       [](testing::DocumentMaker& m) { return m.shiftClose(); }},
      {"document slot", 8 + 64 * (before.number()),
       [](testing::DocumentMaker& m) { return m.cash(true, 1000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string storeBefore = counterStoreBytes();
    board.failWritesAt(kArchiveFileName, c.failingOffset);
    EXPECT_EQ(store(c.make(maker)), FiscalStorage::kArchiveError);
    board.clearFaults();
    EXPECT_EQ(last(), before);
    // The counter store is touched only after the archive has taken the document, so the failed
    // shift close must not have added an entry.
    EXPECT_EQ(counterStoreBytes(), storeBefore);
  }
  // The head state is written at once: the shift counters did not take the
  // failed receipt, and the document itself is gone: the next store reuses
  // its number and place.
  EXPECT_EQ(counters(Set::kShift), shiftBefore);
  auto next = maker.cash(true, 200);
  mustStore(next);
  EXPECT_EQ(next->docNumber(), before.number() + 1);
  EXPECT_EQ(last().bodyOffset(), before.bodyOffset() + before.bodyLength());
  // Type 5 is the deposit just stored, not one of the failed documents that had been given the
  // same number.
  EXPECT_EQ(load(before.number() + 1)->type(), 5);
}

TEST_F(FiscalStorageTest, WhicheverWriteOfAStoreFailsTheDocumentIsNotKept) {
  openShiftWithCash(5000);
  mustStore(maker.receipt(0, {{1000, 1, 1}}, 1000));
  const DocDescriptor before = last();
  // Each archive write of the store fails in turn, up to the last one,
  // which closes the journal of a store that is already done.
  int refused = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    board.clearFaults();
    board.failNthWrite(n, kArchiveFileName);
    auto receipt = maker.receipt(0, {{1000, 1, 1}}, 1000);
    if (store(receipt) == 0) {
      EXPECT_EQ(receipt->docNumber(), before.number() + 1);
      break;
    }
    ++refused;
    EXPECT_EQ(board.failedWrites(), 1);
    EXPECT_EQ(last(), before);
  }
  EXPECT_GE(refused, 4);  // the body, the journal, the slot, the head state
  EXPECT_EQ(last().bodyOffset(), before.bodyOffset() + before.bodyLength());
}

TEST_F(FiscalStorageTest, AFailedRegistrationCopyStopsBeforeTheCountAndTheIdentity) {
  mustStore(maker.registration());
  const RegData current = *identityStore().regData();
  const std::string storeBefore = counterStoreBytes();
  // The fault lies inside the registration record in the head area, so the store breaks off during
  // that copy, before the count, the history and the identity are due.
  board.failWritesAt(kArchiveFileName, L::kRegDataOffset + 100);
  EXPECT_EQ(store(maker.registration("0000000002345678")), FiscalStorage::kArchiveError);
  board.clearFaults();
  EXPECT_EQ(archive().registrationCount(), 1);
  // The second history entry, four bytes after the first, is still zero.
  EXPECT_EQ(fileBytes(L::kRegistrationHistoryOffset + 4, 4), u32(0));
  EXPECT_EQ(*identityStore().regData(), current);
  EXPECT_EQ(counterStoreBytes(), storeBefore);
  EXPECT_EQ(last().number(), 1u);
}

TEST_F(FiscalStorageTest, AFailedIdentityWriteRaisesTheDeviceDataFlag) {
  board.failWritesAt("eeprom", 48);
  auto registration = maker.registration();
  // The archive already holds the registration when the device memory is written, so the store
  // reports success and the failure shows only in the flag. The published identity and the counter
  // store still move on.
  EXPECT_EQ(store(registration), 0);
  EXPECT_TRUE(FrStatus::testFlags(FrStatus::kDeviceDataError));
  EXPECT_EQ(archive().registrationCount(), 1);
  EXPECT_EQ(*identityStore().regData(), registration->regData());
  EXPECT_EQ(counterStoreBytes().size(), CounterStore::kEntrySize);
}

TEST_F(FiscalStorageTest, DocumentsOfAnEarlierRegistrationLoadWithItsData) {
  auto first = maker.registration("0000000001111111");
  mustStore(first);
  auto open = maker.shiftOpen();
  mustStore(open);
  mustStore(maker.shiftClose());
  mustStore(maker.registration("0000000002222222"));

  auto back = load(open->docNumber());
  // The shift open names document 1 as its registration. The load must take the data from there,
  // as the device's own record now belongs to document 4.
  EXPECT_EQ(back->regDocNumber(), 1u);
  EXPECT_EQ(back->regData().registrationNumberText(), first->regData().registrationNumberText());
  // The earlier registration itself comes back as that registration.
  auto firstBack = load(1);
  EXPECT_EQ(firstBack->type(), 1);
  EXPECT_EQ(firstBack->regData().registrationNumberText(),
            first->regData().registrationNumberText());
  // Under the registration in force, the device's own record is used.
  mustStore(maker.shiftOpen());
  EXPECT_EQ(load(last().number())->regData(), *identityStore().regData());
}

TEST_F(FiscalStorageTest, ABodyIsReadOnlyWithinItsLength) {
  openShiftWithCash(1000);
  const DocDescriptor d = last();
  std::shared_ptr<BaseWorkDocument> doc;
  struct Case {
    const char* name;
    size_t at;          // offset in the body
    std::string bytes;  // written there
  };
  // The first element's length field is at 3; ℓ = length − 4 ends one byte
  // past the body.
  std::string pastTheEnd;
  // For a body of 100 bytes the length becomes 96. The value starts at 5, behind the two length
  // bytes, and would end at 101.
  putFixed16(&pastTheEnd, static_cast<uint16_t>(d.bodyLength() - 4));
  const Case cases[] = {
      {"value longer than the body", 3, std::string("\xFF\x7F", 2)},
      {"value past the end", 3, pastTheEnd},
  };
  const std::string body = fileBytes(d.bodyOffset(), d.bodyLength());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sound body is put back first, so each case shows the effect of its own patch alone.
    patchFile(d.bodyOffset(), body);
    patchFile(d.bodyOffset() + c.at, c.bytes);
    EXPECT_EQ(archive().loadDocument(d.number(), &doc), FiscalStorage::kArchiveError);
  }
  // The last element crosses the end of a shorter body.
  patchFile(d.bodyOffset(), body);
  DocDescriptor shorter = d;
  shorter.setBodyLength(static_cast<uint16_t>(d.bodyLength() - 2));
  // Patching the last-document slot is enough, because loading the newest document takes its
  // descriptor from there.
  patchFile(L::kLastDocumentOffset, shorter.toBytes());
  EXPECT_EQ(archive().loadDocument(d.number(), &doc), FiscalStorage::kArchiveError);
  patchFile(L::kLastDocumentOffset, d.toBytes());
  // With body and descriptor restored the same document loads again, so the failures above came
  // from the patches.
  EXPECT_EQ(archive().loadDocument(d.number(), &doc), 0);
  EXPECT_EQ(archive().loadDocument(0, &doc), FiscalStorage::kArchiveError);
}

TEST_F(FiscalStorageTest, SectionCountersAreReadOneToFourAtATime) {
  openShiftWithCash(0);
  mustStore(maker.receipt(0, {{700, 1, 20}}, 700));
  std::array<SectionCounters, 5> out;
  // Between one and four sets can be asked for, one for each operation type. An empty span and one
  // of five are refused rather than cut to size.
  EXPECT_FALSE(archive().readSectionCounters(std::span(out).first(0)));
  EXPECT_FALSE(archive().readSectionCounters(out));
  EXPECT_TRUE(archive().readSectionCounters(std::span(out).first(1)));
  // The set read alone is that of type 0, the type of the receipt, and section 20 holds its 700.
  EXPECT_EQ(out[0].sum(20), 700u);
}

}  // namespace
}  // namespace fr
