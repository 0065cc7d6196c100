/*
 * Looks up a readable label for a tag number in a small constant table. The labels are views of
 * string literals, so a result stays valid for the whole run.
 */
#include "tools/host/tags.h"

namespace fr::host::tag {
namespace {

struct TagName {
  uint16_t tag;
  std::string_view name;
};

// The tax rate rows count up from kTaxRateFirst, 13105, to kTaxRateLast, 13109, and must stay in
// step with that range.
constexpr TagName kNames[] = {
    {kItem, "receipt items"},
    {kCashierName, "cashier name"},
    {kCashPayment, "cash payment (close data of 8 or more bytes)"},
    {kElectronicPayment, "electronic payment (close data of 16 bytes)"},
    {kRegistrationNumber, "registration number"},
    {kTaxpayerNumber, "taxpayer number"},
    {kRegistrationText1, "registration text 1"},
    {kRegistrationText2, "registration text 2"},
    {kRegistrationText3, "registration text 3"},
    {kRegistrationTime, "registration time"},
    {kArchiveId, "archive identifier"},
    {kTaxRateFirst, "tax rate 1"},
    {kTaxRateFirst + 1, "tax rate 2"},
    {kTaxRateFirst + 2, "tax rate 3"},
    {kTaxRateFirst + 3, "tax rate 4"},
    {kTaxRateLast, "tax rate 5"},
};

}  // namespace

// A linear search; a tag without a row, such as kItemName, gives an empty view.
std::string_view tagName(uint16_t t) {
  for (const TagName& n : kNames) {
    if (n.tag == t) return n.name;
  }
  return std::string_view();
}

}  // namespace fr::host::tag
