/*
 * Looks up a tag's name and its container flag in one constant table compiled into the program.
 * Both public functions go through the same binary search, so the table's ascending order is what
 * makes their answers right. A tag outside the table has no name and counts as no container.
 */
#include "tools/archive/tag_names.h"

#include <algorithm>
#include <iterator>

namespace fr::archive {
namespace {

// The name views a string literal, so a view handed to a caller stays valid for the whole run.
struct TagName {
  uint16_t tag;
  std::string_view name;
  bool container;
};

// By tag, ascending.
constexpr TagName kTags[] = {
    {11009, "registration text 3", false},
    {11012, "date and time", false},
    {11018, "taxpayer number", false},
    {11019, "change", false},
    {11020, "total", false},
    {11021, "cashier name", false},
    {11023, "quantity", false},
    {11029, "extra text", false},
    {11030, "item name", false},
    {11031, "cash", false},
    {11037, "registration number", false},
    {11038, "shift number", false},
    {11040, "document number", false},
    {11041, "archive identifier", false},
    {11042, "receipt number", false},
    {11043, "cost", false},
    {11048, "registration text 1", false},
    {11054, "operation type", false},
    {11059, "item", true},
    {11077, "fiscal sign", false},
    {11079, "price", false},
    {11081, "electronic", false},
    {11102, "tax total", false},
    {11118, "receipts count", false},
    {11129, "sale counters", true},
    {11130, "sale return counters", true},
    {11131, "purchase counters", true},
    {11132, "purchase return counters", true},
    {11136, "cash in drawer or cash sum", false},
    {11138, "non-cash sum", false},
    {11157, "gross counters", true},
    {11158, "counters since registration", true},
    {11163, "code", false},
    {11187, "registration text 2", false},
    {11194, "shift counters", true},
    {11199, "tax rate number", false},
    {11201, "total sum", false},
    {11300, "section", true},
    {11301, "section number", false},
    {11302, "section name", false},
    {11303, "discount number", false},
    {11304, "discount sum", false},
    {12000, "extra code", false},
    {12001, "deposits count", false},
    {12002, "deposits sum", false},
    {12003, "withdrawals count", false},
    {12004, "withdrawals sum", false},
    {12108, "unit", false},
    {12117, "registration document number", false},
    {12118, "attachment", true},
    {12119, "attachment index", false},
    {12120, "attachment text", false},
    {13102, "tax kind", false},
    {13103, "tax rate", false},
    {13104, "tax name", false},
    {13105, "tax rate 1", true},
    {13106, "tax rate 2", true},
    {13107, "tax rate 3", true},
    {13108, "tax rate 4", true},
    {13109, "tax rate 5", true},
    {13110, "tax sum 1", false},
    {13111, "tax sum 2", false},
    {13112, "tax sum 3", false},
    {13113, "tax sum 4", false},
    {13114, "tax sum 5", false},
};

// Returns a pointer into kTags, or null when the tag has no row; both callers test for null before
// they read it.
const TagName* find(uint16_t tag) {
  // The search needs ascending tags: a row added out of order can make itself or its neighbours
  // impossible to find.
  const auto it = std::lower_bound(std::begin(kTags), std::end(kTags), tag,
                                   [](const TagName& t, uint16_t v) { return t.tag < v; });
  // lower_bound gives the first row not below the tag, which need not be the tag itself: 11022
  // lands on 11023 and yields null, and 13115 lands on the end, which must not be read.
  return it != std::end(kTags) && it->tag == tag ? it : nullptr;
}

}  // namespace

std::string_view storedTagName(uint16_t tag) {
  const TagName* t = find(tag);
  return t != nullptr ? t->name : std::string_view();
}

// An unknown tag answers false, the same as a known tag without children, so 11059 gives true
// while 11020 and 11022 both give false.
bool isContainerTag(uint16_t tag) {
  const TagName* t = find(tag);
  return t != nullptr && t->container;
}

}  // namespace fr::archive
