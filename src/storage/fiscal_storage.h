// The document archive: one file on the SD card holding every fiscal
// document since the file was made, the running counters of the shift, the
// counters since the last registration, the gross counters, the shift's
// section sums and a copy of the registration data (layout in
// archive_layout.h). FiscalStorage is the only code that reads or writes
// it. Two files in the non-volatile directory are kept beside it: the
// counter store, from which a new archive is seeded and which is rebuilt
// from the archive when it is missing and given the entries it lacks
// otherwise; and the register's record of its last document
// (last_document_record.h), which no archive may fall behind.
//
// Every file access goes through the board; every write is flushed before
// it counts as done. The file stays open from openArchive until the object
// is destroyed. Only the core thread uses the archive.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "board/board.h"
#include "documents/base_work_document.h"
#include "records/counters.h"
#include "records/doc_descriptor.h"
#include "storage/counter_store.h"
#include "storage/head_state.h"
#include "storage/last_document_record.h"
#include "storage/store_journal.h"

namespace fr {

class FiscalStorage {
 public:
  // Answer codes of storeDocument and loadDocument.
  static constexpr int kNotStorable = 3;      // no document, or one that cannot be stored
  static constexpr int kSealFailed = 4;       // incomplete, or its body is too long
  static constexpr int kArchiveError = 5;     // a read or write of the file failed
  static constexpr int kBodyTooLarge = 7;     // the parts outgrow the largest body
  static constexpr int kNoSuchDocument = 17;  // a number after the last document

  // The two Counters records of the archive.
  enum class CounterSet { kShift, kSinceRegistration };

  struct LastDocument {
    uint32_t number = 0;
    uint32_t dateTime = 0;
  };

  // Nothing is opened yet. path is the archive file on the mounted card.
  FiscalStorage(Board& board, std::string path);
  FiscalStorage(const FiscalStorage&) = delete;
  FiscalStorage& operator=(const FiscalStorage&) = delete;

  const std::string& path() const { return path_; }
  // The counter store on the same board.
  CounterStore& counterStore() { return counterStore_; }

  // Start-up check of an existing file: its length, magics and identifier
  // (one diagnostic line when they fail), the model copy against the
  // device's (foreign-archive flag), its last document not before the
  // counter store's last entry nor the register's record of its last
  // document (one diagnostic line), the registration copy against the
  // device's (registered and usable-archive flags). Only an archive that
  // passes is written to: a store that did not end is finished or undone
  // from its journal (store_journal.h). A missing file, or one whose
  // creation was cut short (no first magic and no slot filled), is made
  // anew, numbered after the counter store and the record. True when the
  // archive may be used.
  bool createOrVerify();
  // Opens the existing file for reading and writing; true when it is open.
  // A file that cannot be written gets one diagnostic line naming why.
  bool openArchive();

  // The register's record of the last document it stored, as loaded by
  // createOrVerify and kept by every store since.
  const LastDocumentRecord& lastStored() const { return lastStored_; }

  // Numbers, seals and writes the document with its descriptor and updates
  // the counters of its type. 0 stored; 3 not storable; 4 sealing failed;
  // 5 a read or write failed (the last-document slot is then left as it
  // was, so the next store takes the same number and place); 7 the body
  // is too large.
  int storeDocument(const std::shared_ptr<BaseWorkDocument>& doc);
  // Rebuilds stored document n, with the registration data in force when it
  // was made. 0, 5 (unreadable or malformed), 17 (after the last document).
  int loadDocument(uint32_t number, std::shared_ptr<BaseWorkDocument>* out);

  // Descriptors: of document base+1 … base+250000; of the last document;
  // of the last registration.
  bool readDescriptor(uint32_t number, DocDescriptor* out);
  bool readLastDescriptor(DocDescriptor* out);
  bool readFiscalizationDescriptor(DocDescriptor* out);
  // Number and date-time of the last document; zeros when there is none or
  // it cannot be read.
  LastDocument lastDocument();

  bool readCounters(CounterSet which, Counters* out);
  bool readGrossCounters(GrossCounters* out);
  // The section sums of operation types 0 … out.size() − 1 (1 to 4 records).
  bool readSectionCounters(std::span<SectionCounters> out);
  // 0 when the file is not open.
  uint8_t registrationCount();
  uint32_t archiveId();
  // How many further documents fit: the card's usable space reckoned at the
  // largest body each, capped by the slots left.
  uint32_t freeCapacity();

  // Fills the shift fields, receipts in the shift, the drawer cash and the
  // shift-open and archive-closed flags of the device status from the
  // archive (or, for an archive without a shift yet, from the counter
  // store); a later shift in the record of the last document counts as
  // closed, so that its number is not used again.
  void loadStatus();
  // Makes the counter store again from the archive when it is missing or a
  // rebuild was cut short (its lock file is left); otherwise appends the
  // entries it lacks (catchUpCounterStore). True when the store is whole.
  bool rebuildCounterStore();

  // Adds the counter store entry of a loaded registration, shift close or
  // archive close to *entries; false for any other document. The rebuild
  // reads the same entry from the stored body (addStoredEntry), the archive
  // check from the loaded document.
  static bool addRebuiltEntry(const DocDescriptor& descriptor, const BaseWorkDocument& doc,
                              std::string* entries);

 private:
  // File access: exact reads, writes that count once flushed.
  bool readAt(uint64_t offset, size_t n, std::string* out);
  bool writeAt(uint64_t offset, std::string_view bytes);
  // After a failed write that was to end at byte end (0: an open): one
  // diagnostic line when the card is read-only (it is then no longer
  // written) or full.
  void noteCardTrouble(uint64_t end);
  bool readU8(uint64_t offset, uint8_t* out);
  bool readU32(uint64_t offset, uint32_t* out);
  bool baseNumber(uint32_t* out);
  bool readHeadState(HeadState* out);

  // Descriptors at a slot offset, through the slot guard.
  bool readSlot(uint64_t offset, DocDescriptor* out);
  bool writeSlot(uint64_t offset, const DocDescriptor& descriptor);
  // The bytes of count consecutive slots from document number first, in
  // one read.
  bool readSlots(uint32_t first, uint32_t count, std::string* out);

  static uint64_t countersOffset(CounterSet which);

  // createOrVerify's parts.
  bool creationCutShort(uint64_t size);
  bool verifyExisting(uint64_t size);
  bool createFromCounterStore();
  // The journal's place found holding something at start-up: the store
  // (when open is true) settled, the place zeroed. False when the card
  // cannot be written to undo it.
  bool settleAtStart(const StoreJournal& journal, bool open, bool reached);
  // Finishes a store whose journal is still open when it reached the archive
  // (a registration's identity; false when that cannot be written), else
  // puts the head state before it back and reads it back (false when that
  // fails). Its counter store entry, if missing, is appended by the
  // start-up's catch-up.
  bool settleStore(const StoreJournal& journal, bool reached);
  // Zeroes again the bytes of the journal's place that a record may have
  // used since it was last zero.
  bool closeJournal();

  // The record of the last document: loaded once (one diagnostic line when
  // it is damaged, or missing while the counter store is not), and
  // replaced, durably when the memory takes it (one diagnostic line the
  // first time it does not).
  void loadLastStored();
  void noteLastStored(const LastDocumentRecord& record);

  // storeDocument's steps.
  void attachSnapshots(BaseWorkDocument& doc, uint32_t number);
  int writeBody(BaseWorkDocument& doc, DocDescriptor* descriptor, const std::string& sealed);
  // The journal's record, before the store changes the head area.
  bool writeJournal(const StoreJournal& journal);
  // The stretch of the head area the store changes, as it is in state (the
  // state before or after it).
  bool writeHeadState(const StoreJournal& journal, const HeadState& state);
  // The answer of a store that failed once its journal was written.
  int undoStore(const StoreJournal& journal);
  // before is the head state before the document. False when a
  // registration's identity could not be written.
  bool afterStore(const BaseWorkDocument& doc, const DocDescriptor& descriptor,
                  const HeadState& before);

  // loadDocument after its descriptor is known: the registration data in
  // force, then the document rebuilt from the descriptor and its body.
  int loadDescribed(const DocDescriptor& descriptor, const DocDescriptor& fiscalization,
                    std::shared_ptr<BaseWorkDocument>* out);
  int rebuild(const DocDescriptor& descriptor, const std::shared_ptr<const RegData>& reg,
              std::shared_ptr<BaseWorkDocument>* out);
  int readBody(const DocDescriptor& descriptor, BaseWorkDocument* doc);
  // The counter store entry of the registration, shift close or archive
  // close a descriptor names, added to *entries from its stored body (read
  // into *body).
  bool addStoredEntry(const DocDescriptor& descriptor, std::string* body, std::string* entries);
  // Appends to the counter store, in number order, the entries of the
  // archive's documents after its last entry up to number last: those an
  // append that failed left out. state is the head state with the
  // documents up to last. True when the store (made when missing) holds
  // every entry up to last; otherwise whatever was appended is whole
  // entries in number order.
  bool catchUpCounterStore(const HeadState& state, uint32_t last);
  // The entries of the documents numbered first … last, from their stored
  // bodies.
  bool appendStoredEntries(uint64_t first, uint32_t last);

  Board& board_;
  std::string path_;
  CounterStore counterStore_;
  LastDocumentFile lastStoredFile_;
  LastDocumentRecord lastStored_;
  std::unique_ptr<BoardFile> file_;
  uint32_t base_ = 0;
  bool baseCached_ = false;
  // Bytes from the journal's place that may not be zero (a record written
  // or found since the last close).
  size_t journalUsed_ = 0;
  // A store of this run was left for the next start to settle.
  bool unsettled_ = false;
  // The card was found read-only: nothing more is written to it.
  bool cardReadOnly_ = false;
  // Each trouble is told once.
  bool cardTroubleTold_ = false;
  bool recordTroubleTold_ = false;
};

}  // namespace fr
