/*
 * Puts the register's table of accepted elements into words and builds the message for an element
 * that the open document would refuse. The decision itself comes from acceptsElement and the
 * ranges from acceptedElements; only the wording is kept here. elementRefusal joins the document
 * word, the element's name and the list of what is accepted into one sentence, and an empty result
 * means the element is taken.
 */
#include "tools/host/elements.h"

#include "documents/accepted_elements.h"
#include "tools/host/names.h"
#include "tools/host/tags.h"

namespace fr::host {
namespace {

struct ElementName {
  uint16_t tag;
  std::string_view name;
};

constexpr ElementName kNames[] = {
    {tag::kItem, "receipt item"},
    {tag::kAttachmentText, "text line"},
    {tag::kCashierName, "cashier name"},
    {tag::kRegistrationText1, "registration text 1"},
    {tag::kRegistrationText2, "registration text 2"},
    {tag::kRegistrationText3, "registration text 3"},
    {tag::kTaxRateFirst, "tax rate 1"},
    {tag::kTaxRateFirst + 1, "tax rate 2"},
    {tag::kTaxRateFirst + 2, "tax rate 3"},
    {tag::kTaxRateFirst + 3, "tax rate 4"},
    {tag::kTaxRateLast, "tax rate 5"},
};

}  // namespace

std::string_view elementName(uint16_t t) {
  for (const ElementName& n : kNames) {
    if (n.tag == t) return n.name;
  }
  return std::string_view();
}

std::string documentWord(uint8_t documentType) {
  std::string word(nameOf(documentTypeNames(), documentType));
  // The shared names are written with hyphens; the copy is changed here, so the table they come
  // from stays as it is.
  for (char& c : word) {
    if (c == '-') c = ' ';
  }
  return word.empty() ? "document of type " + std::to_string(documentType) : word;
}

std::string acceptedElementsText(uint8_t documentType) {
  std::string text;
  for (const DocumentElements& row : acceptedElements()) {
    if (row.type != documentType) continue;
    // Both ends of a range are inclusive, and a range of one tag is written as that tag alone.
    for (const ElementRange& r : row.elements) {
      text += text.empty() ? "" : ", ";
      if (r.first == r.last) {
        text += std::to_string(r.first) + " " + std::string(elementName(r.first));
      } else {
        // "tax rate 1" to "tax rate 5": "tax rates 1 to 5".
        std::string first(elementName(r.first));
        std::string last(elementName(r.last));
        // The split is at the last space, so "tax rate 1" gives "tax rate" and " 1". A range's
        // first tag needs a name with a space in it, because substr throws when rfind finds none.
        const size_t space = first.rfind(' ');
        text += std::to_string(r.first) + " to " + std::to_string(r.last) + " " +
                first.substr(0, space) + "s" + first.substr(space) + " to " +
                last.substr(last.rfind(' ') + 1);
      }
    }
  }
  return text;
}

std::string elementRefusal(uint8_t documentType, uint16_t t) {
  if (acceptsElement(documentType, t)) return std::string();
  const std::string doc = documentWord(documentType);
  // A tag without a name is still reported, by its number alone and without the parentheses.
  std::string_view name = elementName(t);
  std::string text = "the open " + doc + " does not take element " + std::to_string(t) +
                     (name.empty() ? "" : " (" + std::string(name) + ")") +
                     ": the register would refuse it and drop the " + doc + "; it takes " +
                     acceptedElementsText(documentType);
  if (t == tag::kCashierName) text += " (its cashier's name is given when it is opened)";
  return text;
}

}  // namespace fr::host
