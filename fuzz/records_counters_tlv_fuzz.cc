// tlvToCounters and tlvToGrossCounters of an arbitrary container, then the
// round trip through countersToTlv and grossCountersToTlv: what a record
// took from any container comes back whole, except the sums of blocks whose
// count is 0, which the TLV form does not carry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fiscal/tlv.h"
#include "fuzz/support/fuzz_check.h"
#include "records/counters_tlv.h"

namespace fr {
namespace {

void dropUncountedSums(GrossOperationCounters* b) {
  if (b->count() != 0) return;
  b->setTotal(0);
  b->setCash(0);
  b->setNonCash(0);
}

void dropUncountedSums(OperationCounters* b) {
  if (b->count() != 0) return;
  dropUncountedSums(static_cast<GrossOperationCounters*>(b));
  for (int code = 1; code <= kTaxCodes; ++code) b->setTax(code, 0);
}

// What the TLV form of a record holds of it.
template <typename Record>
Record carried(Record r) {
  for (int type = 0; type < kOperationTypes; ++type) dropUncountedSums(&r.block(type));
  return r;
}

void checkCounters(const TlvTag& container) {
  Counters counters;
  FUZZ_CHECK(tlvToCounters(container, &counters));
  for (uint16_t tag : {kTagRegistrationCounters, kTagShiftCounters}) {
    TlvTag form;
    FUZZ_CHECK(countersToTlv(tag, counters, &form));
    FUZZ_CHECK(form.isValid() && form.tag() == tag);
    Counters back;
    FUZZ_CHECK(tlvToCounters(form, &back));
    FUZZ_CHECK(back == carried(counters));
    Counters stored;
    FUZZ_CHECK(stored.fromBytes(back.toBytes()) && stored == back);
  }
}

void checkGrossCounters(const TlvTag& container) {
  GrossCounters gross;
  FUZZ_CHECK(tlvToGrossCounters(container, &gross));
  TlvTag form;
  FUZZ_CHECK(grossCountersToTlv(gross, &form));
  FUZZ_CHECK(form.isValid() && form.tag() == kTagGrossCounters);
  GrossCounters back;
  FUZZ_CHECK(tlvToGrossCounters(form, &back));
  FUZZ_CHECK(back == carried(gross));
  GrossCounters stored;
  FUZZ_CHECK(stored.fromBytes(back.toBytes()) && stored == back);
}

}  // namespace
}  // namespace fr

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Unknown elements are reported on standard output.
  fr::fuzz::silenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fr;
  // The input is the container's value; a stored container arrives whole,
  // so its tag plays no part in the conversion.
  TlvTag container(kTagShiftCounters, std::string(reinterpret_cast<const char*>(data), size));
  if (!container.isValid()) return -1;
  checkCounters(container);
  checkGrossCounters(container);
  return 0;
}
