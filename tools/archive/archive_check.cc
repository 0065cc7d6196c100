/*
 * Checks one archive against itself, the identity memory and the counter store, and returns one
 * line for each disagreement. The head area is read into stored_; the documents are then walked in
 * order, each tested and applied to a second head state, replay_, which starts as creation left
 * it. At the end the two states are compared field by field, and the counter entries gathered on
 * the walk are compared with the store's bytes. Steps hand results on through members, so their
 * order matters. An unreadable archive or head area, or a wrong magic, ends the run; after other
 * failures the later steps still run.
 */
#include "tools/archive/archive_check.h"

#include <cstdio>
#include <map>
#include <memory>

#include "board/posix_file.h"
#include "config/identity_memory.h"
#include "config/identity_store.h"
#include "documents/document_type.h"
#include "documents/fiscalization_document.h"
#include "documents/receipt_doc.h"
#include "fiscal/bytes.h"
#include "storage/archive_layout.h"
#include "storage/counter_store.h"
#include "storage/fiscal_storage.h"
#include "storage/head_state.h"
#include "storage/store_journal.h"
#include "tools/archive/archive_board.h"
#include "tools/archive/sealed_part.h"

namespace fr::archive {
namespace {

using L = ArchiveLayout;

// Descriptor slots are read this many at a time.
constexpr uint32_t kSlotBlock = 1024;

// Text beyond 511 characters is cut off. The arguments reach snprintf as C variadic arguments, so
// each must have exactly the type its conversion names, which is why callers cast 64-bit values to
// unsigned long long.
std::string format(const char* pattern, auto... args) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, args...);
  return line;
}

std::string countersText(const Counters& c) {
  return format("shift %u, receipts %u, drawer %llu, deposits %llu, withdrawals %llu",
                unsigned{c.shiftNumber()}, unsigned{c.receiptsCount()},
                static_cast<unsigned long long>(c.cashInDrawer()),
                static_cast<unsigned long long>(c.depositsSum()),
                static_cast<unsigned long long>(c.withdrawalsSum()));
}

// Only block 0's total is shown, so a difference elsewhere in the record can be reported with both
// sides reading alike.
std::string grossText(const GrossCounters& g) {
  return format("shift %u, receipts %u, deposits %llu, withdrawals %llu, sales %llu",
                unsigned{g.shiftNumber()}, unsigned{g.receiptsCount()},
                static_cast<unsigned long long>(g.depositsSum()),
                static_cast<unsigned long long>(g.withdrawalsSum()),
                static_cast<unsigned long long>(g.block(0).total()));
}

// A field of the head state that the documents decide, with how a
// difference is shown.
struct HeadField {
  const char* name;
  uint64_t offset;
  size_t size;
  bool counters;  // left out when the counters cannot be replayed
};

// compareHeadState compares these ranges as raw bytes and reports them in this order. A field
// computed by adding up documents must be marked true, or it is reported as different whenever the
// replay had to skip a document.
constexpr HeadField kHeadFields[] = {
    {"last shift-open slot", L::kLastShiftOpenOffset, DocDescriptor::kSize, false},
    {"last shift-close slot", L::kLastShiftCloseOffset, DocDescriptor::kSize, false},
    {"last registration slot", L::kLastFiscalizationOffset, DocDescriptor::kSize, false},
    {"last-document slot", L::kLastDocumentOffset, DocDescriptor::kSize, false},
    {"model record copy", L::kModelDataOffset, ModelData::kSize, false},
    {"registration data copy", L::kRegDataOffset, RegData::kSize, false},
    {"shift counters", L::kShiftCountersOffset, Counters::kSize, true},
    {"counters since registration", L::kRegistrationCountersOffset, Counters::kSize, true},
    {"gross counters", L::kGrossCountersOffset, GrossCounters::kSize, true},
    {"registration count", L::kRegistrationCountOffset, 1, false},
    {"registration history", L::kRegistrationHistoryOffset, 4 * L::kRegistrationHistorySize, false},
    {"section sums", L::kSectionCountersOffset, L::kSectionCounterRecords* SectionCounters::kSize,
     true},
};

class Checker {
 public:
  // paths is kept by reference and must outlive the checker. With no store given the board still
  // gets a default path, but later steps test paths_.store itself, so a file of that name is not
  // taken for a given store.
  explicit Checker(const ArchivePaths& paths)
      : paths_(paths),
        board_(paths.eeprom,
               paths.store.empty() ? std::string("./") + kCounterStoreFileName : paths.store) {}

  std::vector<std::string> run() {
    if (openArchive() && checkHead()) {
      loadIdentityForDocuments();
      seedReplay();
      checkDocuments();
      compareHeadState();
      checkCounterStore();
    }
    // Moving the list out leaves the member spent, so a Checker serves for one run.
    return std::move(failures_);
  }

 private:
  void fail(std::string line) { failures_.push_back(std::move(line)); }

  // A short read counts as a failure, so after true the caller may index all n bytes.
  bool read(uint64_t offset, size_t n, std::string* out) {
    return file_->read(offset, n, out) && out->size() == n;
  }

  bool openArchive() {
    file_ = openPosixFile(paths_.archive, FileMode::kRead);
    if (file_ == nullptr || !file_->size(&size_)) {
      fail("archive " + paths_.archive + ": cannot be read");
      return false;
    }
    // A file of exactly the head size passes: it is an archive with no document bodies yet, since
    // the first body is expected at kHeadSize.
    if (size_ < L::kHeadSize) {
      fail(format("archive: %llu bytes, shorter than its head area of %llu",
                  static_cast<unsigned long long>(size_),
                  static_cast<unsigned long long>(L::kHeadSize)));
      return false;
    }
    return true;
  }

  // Returns false only when the head cannot be read or a magic is wrong. A zero identifier or a
  // leftover journal is reported and the check goes on.
  bool checkHead() {
    std::string head, tail, base, state, journal;
    if (!read(0, 8, &head) || !read(L::kBaseNumberOffset, 8, &tail) ||
        !read(HeadState::kOffset, HeadState::kSize, &state) ||
        !read(StoreJournal::kOffset, StoreJournal::kMaxSize, &journal)) {
      fail("archive: the head area cannot be read");
      return false;
    }
    bool ok = true;
    if (loadU32(head, 0) != L::kMagic) ok = false, fail("archive: wrong magic at offset 0");
    // tail holds two numbers read together: the base number in its first four bytes and the second
    // magic in the next four.
    if (loadU32(tail, 4) != L::kMagic) {
      ok = false;
      fail(format("archive: wrong magic at offset %llu",
                  static_cast<unsigned long long>(L::kSecondMagicOffset)));
    }
    if (loadU32(head, 4) == 0) fail("archive: the archive identifier is 0");
    base_ = loadU32(tail, 0);
    stored_.fromBytes(state);
    // The journal is decoded against stored_, so the head state must be filled in first. When no
    // whole record decodes, the first non-zero byte marks a remnant: found at index 3, it is
    // reported at StoreJournal::kOffset + 3. A journal of zeros is the normal case and gives no
    // line.
    if (StoreJournal open; open.fromBytes(journal, stored_)) {
      fail(format(
          "journal: the store of document %u was cut short; the next start finishes or undoes it",
          open.descriptor().number()));
    } else if (const size_t at = journal.find_first_not_of('\0'); at != std::string::npos) {
      fail(format("journal: a record cut short is left at offset %llu; the next start zeroes it",
                  static_cast<unsigned long long>(StoreJournal::kOffset + at)));
    }
    return ok;
  }

  // The documents load with the identity they were made with: the
  // archive's copies of the model and registration records when it holds a
  // registration, the identity memory's otherwise; the key is the memory's.
  void loadIdentityForDocuments() {
    // The identity is process-wide, so whatever an earlier run published is dropped before this
    // archive's is loaded.
    identityStore().reset();
    if (!paths_.eeprom.empty() && board_.exists(paths_.eeprom)) {
      const IdentityLoad load = loadIdentity(board_, identityStore());
      if (load.keyLoaded) key_ = identityStore().deviceKey();
    }
    // A missing key does not stop the run: the sign checks, the resealing and the comparison of
    // registration data are skipped, and the rest is still checked.
    if (key_.empty()) fail("identity memory: no device key to check the fiscal signs with");
    const auto model = ModelData::fromBytes(stored_.bytesAt(L::kModelDataOffset, ModelData::kSize));
    const auto reg = RegData::fromBytes(stored_.bytesAt(L::kRegDataOffset, RegData::kSize));
    if (model && model->isValid()) {
      // The comparison must come before publish, which replaces the memory's record; afterwards
      // the archive's copy would be compared with itself.
      if (!key_.empty() && !(*model == *identityStore().modelData())) {
        fail("identity memory: its model record differs from the archive's copy");
      }
      identityStore().publish(*model);
    }
    if (reg && reg->isValid()) {
      if (!key_.empty() && !(*reg == *identityStore().regData())) {
        fail("identity memory: its registration data differ from the archive's copy");
      }
      identityStore().publish(*reg);
    }
  }

  // The head state as creation left it: zero, with the counters since
  // registration and the gross counters the counter store gave then (from
  // its entries up to the base number).
  void seedReplay() {
    if (!paths_.store.empty()) {
      std::unique_ptr<BoardFile> store = openPosixFile(paths_.store, FileMode::kRead);
      uint64_t size = 0;
      // The whole store is kept, because checkCounterStore needs the entries after the base number
      // too.
      if (store != nullptr && store->size(&size)) store->read(0, size, &storeBytes_);
      haveStore_ = store != nullptr;
    }
    // Creation writes both records even when they are zero (with their
    // block type bytes).
    replay_.setCounters(L::kRegistrationCountersOffset, Counters());
    replay_.setGross(GrossCounters());
    // With base number 0 no document came before this archive, so the zero counters are the right
    // start.
    if (base_ == 0) return;
    if (!haveStore_) {
      fail(format("counter store: needed to check the counters of an archive after document %u",
                  base_));
      // The starting counters are unknown, so compareHeadState must leave out the fields marked as
      // counters; the others are still compared.
      countersChecked_ = false;
      return;
    }
    CounterStore seed(board_);
    // The seed store sees only the entries made before this archive, so its answers are the
    // counters as they stood at creation. The bytes must be in place before it is asked. The board
    // keeps serving this shortened copy for that path, which is why checkCounterStore compares
    // storeBytes_ instead.
    board_.serveFromMemory(seed.path(), storeBytes_.substr(0, entriesThroughBase()));
    Counters sinceRegistration;
    if (!seed.countersSinceRegistration(&sinceRegistration)) sinceRegistration = Counters();
    GrossCounters gross;
    if (!seed.grossCounters(&gross)) gross = GrossCounters();
    replay_.setCounters(L::kRegistrationCountersOffset, sinceRegistration);
    replay_.setGross(gross);
  }

  // Bytes of the store's leading whole entries whose documents are not
  // after the base number: those made before this archive.
  size_t entriesThroughBase() const {
    // An entry's document number is at its byte 1. The scan stops at the first later document, so
    // it relies on ascending order: with base 100 and entries for documents 40, 100 and 130 it
    // returns two entries' length. A partial entry at the end is never counted.
    size_t at = 0;
    while (at + CounterStore::kEntrySize <= storeBytes_.size() &&
           loadU32(storeBytes_, at + 1) <= base_) {
      at += CounterStore::kEntrySize;
    }
    return at;
  }

  void checkDocuments() {
    const DocDescriptor last = stored_.slot(L::kLastDocumentOffset);
    if (last.isEmpty()) return;
    // With base 100 the valid numbers are 101 to 100 + kSlots. The first test also keeps the
    // unsigned subtraction from wrapping, and the range must hold before slotOffset's result is
    // dereferenced below.
    if (last.number() <= base_ || last.number() - base_ > L::kSlots) {
      fail(format("last document %u: outside the slots of base number %u", last.number(), base_));
      return;
    }
    FiscalStorage storage(board_, paths_.archive);
    storage.openArchive();
    uint64_t expectedOffset = L::kHeadSize;
    std::string block;
    // Slots are read in blocks: with base 100 and last document 1500 the first block covers 101 to
    // 1124 and the second the remaining 376. The counter is 64 bits wide so that stepping past the
    // largest 32-bit number cannot wrap and loop forever.
    for (uint64_t first = uint64_t{base_} + 1; first <= last.number(); first += kSlotBlock) {
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>(kSlotBlock, last.number() - first + 1));
      if (!read(*L::slotOffset(base_, static_cast<uint32_t>(first)),
                size_t{count} * DocDescriptor::kSize, &block)) {
        fail(format("document %llu: its slots cannot be read",
                    static_cast<unsigned long long>(first)));
        return;
      }
      for (uint32_t i = 0; i < count; ++i) {
        DocDescriptor d;
        d.fromBytes(
            std::string_view(block).substr(size_t{i} * DocDescriptor::kSize, DocDescriptor::kSize));
        const uint32_t n = static_cast<uint32_t>(first + i);
        if (n == last.number() && !(d == last)) {
          fail(format("document %u: its slot differs from the last-document slot", n));
        }
        checkDocument(storage, n, d, expectedOffset);
        // The next body is expected where this descriptor says its own ends, even if this one was
        // misplaced, so one gap is not reported again for every document after it. A body at 5000
        // of 60 bytes puts the next at 5060.
        expectedOffset = d.bodyOffset() + d.bodyLength();
      }
    }
  }

  void checkDocument(FiscalStorage& storage, uint32_t n, const DocDescriptor& d,
                     uint64_t expectedOffset) {
    if (d.number() != n) fail(format("document %u: its slot holds number %u", n, d.number()));
    if (!isWorkDocumentType(d.type())) {
      fail(format("document %u: type %u is no document type", n, unsigned{d.type()}));
      // A document that cannot be replayed leaves the replayed counters incomplete, so they are no
      // longer compared. The same is done below for a body out of range and for a failed load.
      countersChecked_ = false;
      return;
    }
    if (d.bodyOffset() != expectedOffset) {
      fail(format("document %u: body at %llu, but the document before ends at %llu", n,
                  static_cast<unsigned long long>(d.bodyOffset()),
                  static_cast<unsigned long long>(expectedOffset)));
    }
    std::string body;
    if (d.bodyLength() == 0 || d.bodyOffset() + d.bodyLength() > size_ ||
        !read(d.bodyOffset(), d.bodyLength(), &body)) {
      fail(format("document %u: its body lies outside the archive", n));
      countersChecked_ = false;
      return;
    }
    // A failed checksum is reported, but the document is still loaded and replayed, so a damaged
    // seal alone does not disturb the counter comparison.
    if (const std::string problem = checkSealedPart(d, body); !problem.empty()) {
      fail(format("document %u: %s", n, problem.c_str()));
    }
    std::shared_ptr<BaseWorkDocument> doc;
    if (int code = storage.loadDocument(n, &doc); code != 0) {
      fail(format("document %u: does not load (code %d)", n, code));
      countersChecked_ = false;
      return;
    }
    // A registration's data are stored without their seal, which its sign
    // covers: the seal is made again with the key.
    auto* registration = dynamic_cast<FiscalizationDocument*>(doc.get());
    if (registration != nullptr && !key_.empty()) registration->resealRegistration(key_);
    if (!key_.empty() && !doc->checkSign(key_, doc->modelData().serialText())) {
      fail(format("document %u: fiscal sign %u does not hold with the device key", n,
                  d.fiscalSign()));
    }
    // A restored receipt has no section sums of its own: they are its
    // items' costs by section.
    std::map<int, Amount> sectionSums;
    if (const auto* receipt = dynamic_cast<const ReceiptDoc*>(doc.get())) {
      for (const ReceiptOperation& item : receipt->items()) {
        // Items without a section count towards no sum. Two items costing 100 and 50 in section 3
        // give that section 150.
        if (item.section != nullptr) sectionSums[item.section->number] += item.cost();
      }
    }
    // Changes replay_ in place, so documents must arrive in ascending order: the last-of-a-kind
    // slots and the running counters depend on it.
    if (!applyStoredDocument(*doc, d, &replay_, &sectionSums)) {
      fail(format("document %u: a registration past the end of the history", n));
    }
    if (d.type() == kFiscalizationDoc || d.type() == kShiftCloseDoc ||
        d.type() == kArchiveCloseDoc) {
      // Entries are appended in document order, the order in which checkCounterStore compares them
      // byte for byte with the store.
      FiscalStorage::addRebuiltEntry(d, *doc, &rebuiltEntries_);
    }
  }

  void compareHeadState() {
    for (const HeadField& field : kHeadFields) {
      if (field.counters && !countersChecked_) continue;
      // Without the key the registration data cannot be sealed again.
      if (field.offset == L::kRegDataOffset && key_.empty()) continue;
      if (stored_.bytesAt(field.offset, field.size) == replay_.bytesAt(field.offset, field.size)) {
        continue;
      }
      std::string detail;
      if (field.offset == L::kGrossCountersOffset) {
        detail = ": stored " + grossText(stored_.gross()) + "; the documents give " +
                 grossText(replay_.gross());
      } else if (field.size == Counters::kSize) {
        // The record is recognised by its size alone, so a new field that happened to be as long
        // as Counters would be printed as counters.
        detail = ": stored " + countersText(stored_.counters(field.offset)) +
                 "; the documents give " + countersText(replay_.counters(field.offset));
      }
      fail(std::string(field.name) + " differ from what the stored documents give" + detail);
    }
  }

  // The store's entries after the base number are this archive's; they
  // must be those a rebuild makes from it.
  void checkCounterStore() {
    if (paths_.store.empty()) return;
    if (!haveStore_) {
      fail("counter store " + paths_.store + ": missing (the next start rebuilds it)");
      return;
    }
    if (CounterStore(board_).lockExists()) {
      fail("counter store: its rebuild was cut short (the lock file is there)");
    }
    if (storeBytes_.size() % CounterStore::kEntrySize != 0) {
      fail("counter store: ends in a partial entry");
    }
    const size_t at = entriesThroughBase();
    const size_t whole = storeBytes_.size() - storeBytes_.size() % CounterStore::kEntrySize;
    // at counts whole entries only, so it never exceeds whole and the subtraction cannot wrap. A
    // store of ten entries and seven stray bytes is compared as ten entries.
    const std::string_view ours = std::string_view(storeBytes_).substr(at, whole - at);
    if (ours == rebuiltEntries_) return;
    const size_t have = ours.size() / CounterStore::kEntrySize;
    const size_t want = rebuiltEntries_.size() / CounterStore::kEntrySize;
    // Only the first differing entry is named, by the document number in the rebuilt one, since a
    // single lost or extra entry would shift all that follow.
    for (size_t i = 0; i < std::min(have, want); ++i) {
      const size_t e = i * CounterStore::kEntrySize;
      if (ours.substr(e, CounterStore::kEntrySize) !=
          std::string_view(rebuiltEntries_).substr(e, CounterStore::kEntrySize)) {
        fail(format("counter store: the entry of document %u differs from the archive's",
                    loadU32(rebuiltEntries_, e + 1)));
        return;
      }
    }
    // Reached when the entries both sides have agree, so one side has more: 3 against 4 means the
    // store lacks the last one.
    fail(format("counter store: %zu entries for this archive, the archive gives %zu", have, want));
  }

  const ArchivePaths& paths_;
  ArchiveBoard board_;
  std::unique_ptr<BoardFile> file_;
  uint64_t size_ = 0;
  uint32_t base_ = 0;
  HeadState stored_;
  HeadState replay_;
  std::string key_;
  std::string storeBytes_;
  bool haveStore_ = false;
  // Starts true and is only ever cleared; one unreplayable document or an unknown starting point
  // is enough to leave out the counter fields.
  bool countersChecked_ = true;
  std::string rebuiltEntries_;
  std::vector<std::string> failures_;
};

}  // namespace

std::vector<std::string> checkArchive(const ArchivePaths& paths) {
  return Checker(paths).run();
}

}  // namespace fr::archive
