// fromRecord of the cashier, discount and section records from arbitrary
// bytes: a record of any other size is refused, and whatever one record
// decodes to is stored again as a record that decodes to the same entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_check.h"
#include "tables/cashier.h"
#include "tables/discount.h"
#include "tables/section.h"

namespace fr {
namespace {

// The input as one record of the entry's size: cut, or filled with zeros.
std::string asRecord(std::string_view input, size_t size) {
  std::string record(input.substr(0, size));
  record.resize(size, '\0');
  return record;
}

template <typename Entry>
Entry checkRoundTrip(std::string_view input) {
  Entry wrongSize;
  if (input.size() != Entry::kRecordSize) FUZZ_CHECK(!wrongSize.fromRecord(input));

  Entry entry;
  const bool numbered = entry.fromRecord(asRecord(input, Entry::kRecordSize));
  FUZZ_CHECK(numbered == (entry.number >= 1 && entry.number <= 20));
  FUZZ_CHECK(entry.name.size() <= Entry::kMaxName);
  FUZZ_CHECK(entry.name.find('\0') == std::string::npos);
  const std::string record = entry.toRecord();
  FUZZ_CHECK(record.size() == Entry::kRecordSize);
  Entry again;
  FUZZ_CHECK(again.fromRecord(record) == numbered);
  FUZZ_CHECK(again == entry);
  FUZZ_CHECK(again.toRecord() == record);
  return entry;
}

}  // namespace
}  // namespace fr

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fr;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  Cashier cashier = checkRoundTrip<Cashier>(input);
  Cashier shown;
  FUZZ_CHECK(shown.fromRecord(cashier.toRecordForHost()) ==
             (cashier.number >= 1 && cashier.number <= 20));
  FUZZ_CHECK(shown.password == 0);
  shown.password = cashier.password;
  FUZZ_CHECK(shown == cashier);

  Discount discount = checkRoundTrip<Discount>(input);
  (void)discountLabel(discount);
  if (discount.isInForce()) (void)discountSum(discount, Amount::kopecks(123456));

  Section section = checkRoundTrip<Section>(input);
  Section fromTlv;
  FUZZ_CHECK(fromTlv.fromTlv(section.toTlv()) == section.isValid());
  if (section.isValid()) FUZZ_CHECK(fromTlv == section);
  (void)section.lineText();
  return 0;
}
