/*
 * Translates counter records to and from nested TLV containers, with header elements at the top
 * level and one inner container per operation type. Counters and GrossCounters share the
 * templates, and overloads of the extras functions supply what only the fuller record has.
 * Decoding goes by tag, so the order of different elements does not matter, and an unknown tag is
 * reported and passed over while reading continues. Decoding assigns only what it finds, so the
 * target should be a freshly constructed record.
 */
#include "records/counters_tlv.h"

#include <string>
#include <vector>

#include "fiscal/diag.h"

namespace fr {
namespace {

// Header elements.
constexpr uint16_t kShiftNumber = 11038;
constexpr uint16_t kDepositsCount = 12001;
constexpr uint16_t kWithdrawalsCount = 12003;
constexpr uint16_t kDepositsSum = 12002;
constexpr uint16_t kWithdrawalsSum = 12004;
constexpr uint16_t kReceiptsCount = 11118;
constexpr uint16_t kCashInDrawer = 11136;  // Counters only

// Block containers by operation type, and the elements inside them.
constexpr uint16_t kBlockTags[kOperationTypes] = {11129, 11131, 11130, 11132};
// The block count and cash reuse the numbers of kReceiptsCount and kCashInDrawer. Only the nesting
// level tells them apart, so top-level and block elements need separate handlers.
constexpr uint16_t kBlockCount = 11118;
constexpr uint16_t kBlockTotal = 11201;
constexpr uint16_t kBlockCash = 11136;
constexpr uint16_t kBlockNonCash = 11138;
constexpr uint16_t kFirstTax = 13110;  // tax code c at 13109 + c; Counters only

// Where an unknown element was met, as the diagnostic tells it.
struct UnknownTagPlaces {
  int top;
  int block;
};
constexpr UnknownTagPlaces kCountersPlaces = {81, 291};
constexpr UnknownTagPlaces kGrossPlaces = {105, 351};

void reportUnknownTag(int place, uint16_t tag) {
  diagText("tlvToCounters " + std::to_string(place) + " UNKNOWN TAG " + std::to_string(tag));
}

TlvTag u16Element(uint16_t tag, uint16_t v) {
  TlvTag e;
  e.setU16(tag, v);
  return e;
}

TlvTag u32Element(uint16_t tag, uint32_t v) {
  TlvTag e;
  e.setU32(tag, v);
  return e;
}

TlvTag vlnElement(uint16_t tag, uint64_t v) {
  TlvTag e;
  // The element takes a signed value; the cast keeps the 64-bit pattern, and vlnValue casts it
  // back.
  e.setVln(tag, static_cast<int64_t>(v));
  return e;
}

uint64_t vlnValue(const TlvView& e) {
  return static_cast<uint64_t>(e.getVln());
}

// A dropped zero looks the same as an absent element to the decoder, which then leaves the field
// at its previous value.
void addIfNonZero(std::vector<TlvTag>* elements, uint16_t tag, uint64_t v) {
  if (v != 0) elements->push_back(vlnElement(tag, v));
}

std::vector<TlvTag> headerElements(const CounterHeader& h) {
  return {u16Element(kShiftNumber, h.shiftNumber()),
          u16Element(kDepositsCount, h.depositsCount()),
          u16Element(kWithdrawalsCount, h.withdrawalsCount()),
          vlnElement(kDepositsSum, h.depositsSum()),
          vlnElement(kWithdrawalsSum, h.withdrawalsSum()),
          u32Element(kReceiptsCount, h.receiptsCount())};
}

// The elements a record carries beyond the header: the cash in the drawer of
// Counters; GrossCounters have none.
void addTopExtras(const Counters& c, std::vector<TlvTag>* elements) {
  // Written even when zero, like the header elements.
  elements->push_back(vlnElement(kCashInDrawer, c.cashInDrawer()));
}
// An empty overload lets recordToTlv treat both record types alike, with the choice made at
// compile time.
void addTopExtras(const GrossCounters&, std::vector<TlvTag>*) {}

// The tax sums of a full block; a gross block has none.
void addBlockExtras(const OperationCounters& b, std::vector<TlvTag>* elements) {
  for (int code = 1; code <= kTaxCodes; ++code) {
    // Code 1 gives tag 13110 and code 5 gives 13114.
    addIfNonZero(elements, static_cast<uint16_t>(kFirstTax + code - 1), b.tax(code));
  }
}
void addBlockExtras(const GrossOperationCounters&, std::vector<TlvTag>*) {}

template <typename Block>
TlvTag blockElement(int type, const Block& b) {
  std::vector<TlvTag> elements = {u32Element(kBlockCount, b.count())};
  // A block with count 0 carries its count alone, whatever its sums hold. With count 2, total 500,
  // cash 500 and no other sums, the elements are 11118, 11201 and 11136.
  if (b.count() != 0) {
    elements.push_back(vlnElement(kBlockTotal, b.total()));
    addIfNonZero(&elements, kBlockCash, b.cash());
    addIfNonZero(&elements, kBlockNonCash, b.nonCash());
    addBlockExtras(b, &elements);
  }
  TlvTag container;
  container.setChildren(kBlockTags[type], elements);
  return container;
}

template <typename Record>
void recordToTlv(uint16_t tag, const Record& r, TlvTag* out) {
  std::vector<TlvTag> elements = headerElements(r);
  addTopExtras(r, &elements);
  // All four containers are written, empty operation types included, in the order of the types and
  // not of the tag numbers.
  for (int t = 0; t < kOperationTypes; ++t) elements.push_back(blockElement(t, r.block(t)));
  out->setChildren(tag, elements);
}

// The result tells whether the tag was recognised, which lets tlvToRecord try one handler after
// another.
bool storeHeaderElement(const TlvView& e, CounterHeader* h) {
  switch (e.tag) {
    case kShiftNumber:
      h->setShiftNumber(e.getU16());
      return true;
    case kDepositsCount:
      h->setDepositsCount(e.getU16());
      return true;
    case kWithdrawalsCount:
      h->setWithdrawalsCount(e.getU16());
      return true;
    case kDepositsSum:
      h->setDepositsSum(vlnValue(e));
      return true;
    case kWithdrawalsSum:
      h->setWithdrawalsSum(vlnValue(e));
      return true;
    case kReceiptsCount:
      h->setReceiptsCount(e.getU32());
      return true;
    default:
      return false;
  }
}

bool storeTopExtra(const TlvView& e, Counters* c) {
  if (e.tag != kCashInDrawer) return false;
  c->setCashInDrawer(vlnValue(e));
  return true;
}
bool storeTopExtra(const TlvView&, GrossCounters*) {
  return false;
}

bool storeBlockElement(const TlvView& e, GrossOperationCounters* b) {
  switch (e.tag) {
    case kBlockCount:
      b->setCount(e.getU32());
      return true;
    case kBlockTotal:
      b->setTotal(vlnValue(e));
      return true;
    case kBlockCash:
      b->setCash(vlnValue(e));
      return true;
    case kBlockNonCash:
      b->setNonCash(vlnValue(e));
      return true;
    default:
      return false;
  }
}

bool storeBlockExtra(const TlvView& e, OperationCounters* b) {
  // Accepts 13110 to 13114, so the code passed to setTax stays within 1 to 5; tag 13112 gives code
  // 3.
  if (e.tag < kFirstTax || e.tag >= kFirstTax + kTaxCodes) return false;
  b->setTax(e.tag - kFirstTax + 1, vlnValue(e));
  return true;
}
// Refusing everything makes a tax element inside a gross block count as unknown.
bool storeBlockExtra(const TlvView&, GrossOperationCounters*) {
  return false;
}

// The operation type of a block container, or -1.
int blockType(uint16_t tag) {
  for (int t = 0; t < kOperationTypes; ++t) {
    // The table is searched because the tags do not follow the type order: 11130 is type 2 and
    // 11131 is type 1.
    if (kBlockTags[t] == tag) return t;
  }
  return -1;
}

template <typename Block>
void tlvToBlock(const TlvView& container, int type, Block* b, int unknownPlace) {
  // The type comes from the container's tag, as no element inside carries it.
  b->setType(static_cast<uint8_t>(type));
  forEachChild(container, [&](const TlvView& e) {
    // The second handler runs only if the first refused the tag, and the report only if both did.
    if (!storeBlockElement(e, b) && !storeBlockExtra(e, b)) reportUnknownTag(unknownPlace, e.tag);
  });
}

template <typename Record>
void tlvToRecord(const TlvView& container, Record* out, UnknownTagPlaces places) {
  forEachChild(container, [&](const TlvView& e) {
    if (storeHeaderElement(e, out) || storeTopExtra(e, out)) return;
    int type = blockType(e.tag);
    if (type >= 0) {
      // A repeated container of the same type writes into the same block, replacing just the
      // fields it carries.
      tlvToBlock(e, type, &out->block(type), places.block);
    } else {
      reportUnknownTag(places.top, e.tag);
    }
  });
}

}  // namespace

bool countersToTlv(uint16_t tag, const Counters& counters, TlvTag* out) {
  if (out == nullptr) return false;
  // Refused before out is touched, so a wrong tag leaves the element unchanged.
  if (tag != kTagRegistrationCounters && tag != kTagShiftCounters) return false;
  recordToTlv(tag, counters, out);
  return true;
}

bool grossCountersToTlv(const GrossCounters& gross, TlvTag* out) {
  if (out == nullptr) return false;
  recordToTlv(kTagGrossCounters, gross, out);
  return true;
}

// The container's own tag is not compared with anything, so choosing the right container is up to
// the caller. A true result means only that out was not null; unknown elements do not change it.
bool tlvToCounters(const TlvView& container, Counters* out) {
  if (out == nullptr) return false;
  tlvToRecord(container, out, kCountersPlaces);
  return true;
}

bool tlvToGrossCounters(const TlvView& container, GrossCounters* out) {
  if (out == nullptr) return false;
  // A top-level 11136 is unknown for this record: storeTopExtra refuses it, blockType returns -1,
  // and the report gives place 105.
  tlvToRecord(container, out, kGrossPlaces);
  return true;
}

}  // namespace fr
