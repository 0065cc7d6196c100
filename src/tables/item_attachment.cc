/*
 * Converts a short receipt text to and from its stored element and renders it for the printer. The
 * constructor and fromTlv both cut the text to kMaxText bytes.
 */
#include "tables/item_attachment.h"

#include <vector>

#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {

ItemAttachment::ItemAttachment(int32_t index, std::string_view text)
    : index(index), text(text.substr(0, kMaxText)) {}

TlvTag ItemAttachment::toTlv() const {
  std::vector<TlvTag> children(2);
  children[0].setU8(kIndexTag, static_cast<uint8_t>(index));
  children[1].setBytes(kTextTag, text);
  TlvTag element;
  element.setChildren(kTag, children);
  return element;
}

bool ItemAttachment::fromTlv(const TlvTag& element) {
  // A foreign tag leaves the attachment untouched; past this check the fields are overwritten even
  // when the result is false.
  if (element.tag() != kTag) return false;
  TlvMap children = element.childMap();
  index = childOf(children, kIndexTag).getU8();
  // Stored texts were cut when they arrived; the bound holds for any input.
  text = std::string_view(childOf(children, kTextTag).value()).substr(0, kMaxText);
  return isValid();
}

std::string ItemAttachment::print() const {
  return PrintForm(text, TextStyle::of(1, TextStyle::kOrdinary)).render(false);
}

}  // namespace fr
