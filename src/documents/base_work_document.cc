/*
 * Turns an open document into the bytes and descriptor the archive stores, and restores the fields
 * when a stored body is read back. Opening fills the shift number and cashier, addTag takes
 * elements while the document is open, prepareClose in the derived class completes it, and seal
 * then assigns numbers, signs, serialises and describes it in that order. The order matters
 * because the sign covers data that can include the document number, and the stored body includes
 * the sign. Derived classes extend storedBody and setStoredTag as a pair, handling their own tags
 * and passing the rest down to this class.
 */
#include "documents/base_work_document.h"

#include "core/status.h"
#include "documents/document_type.h"
#include "documents/registration_blocks.h"
#include "fiscal/bytes.h"
#include "fiscal/crc.h"
#include "fiscal/diag.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {
namespace {

// Derived addTag overrides fall through to the base, so this is also their answer for a tag none
// of them handles.
constexpr int kTagNotAccepted = 34;
constexpr int kNameTooShort = 39;

// Descriptor bytes covered by its own CRC.
constexpr size_t kDescriptorCrcCovers = 38;

using Restore = void (*)(BaseWorkDocument&, const TlvTag&);

// Pairs a tag with a lambda that captures nothing, so it converts to a plain function pointer and
// the table can be constexpr.
struct StoredTagRow {
  uint16_t tag;
  Restore restore;
};

// The elements every stored body holds; a getter that fails stores 0.
constexpr StoredTagRow kStoredTags[] = {
    {BaseWorkDocument::kDateTimeTag,
     [](BaseWorkDocument& d, const TlvTag& t) { d.setDateTime(t.getU32Wide()); }},
    {BaseWorkDocument::kCashierNameTag,
     [](BaseWorkDocument& d, const TlvTag& t) {
       // Works on a copy of the whole cashier so that the number is kept while the name is
       // replaced.
       Cashier c = d.cashier();
       c.name = t.value();
       d.setCashier(c);
     }},
    {BaseWorkDocument::kShiftNumberTag,
     [](BaseWorkDocument& d, const TlvTag& t) { d.setShiftNumber(t.getU16()); }},
    {BaseWorkDocument::kDocNumberTag,
     [](BaseWorkDocument& d, const TlvTag& t) { d.setDocNumber(t.getU32()); }},
    {BaseWorkDocument::kFiscalSignTag,
     [](BaseWorkDocument& d, const TlvTag& t) { d.setFiscalSign(t.getU32()); }},
    {BaseWorkDocument::kRegDocNumberTag,
     [](BaseWorkDocument& d, const TlvTag& t) { d.setRegDocNumber(t.getU32()); }},
};

}  // namespace

// Both numbers are 0 until seal or a restore sets them, so a work document that has not been
// numbered is never complete, and passing 0 for either number makes seal fail.
bool BaseWorkDocument::isComplete() const {
  if (!BaseDocument::isComplete() || !modelData_.isValid() || !regData_.isValid()) return false;
  return !isWorkDocumentType(type_) || (docNumber_ != 0 && regDocNumber_ != 0);
}

// The three parts are joined without separators and hashed with CRC-32, so their order and the
// exact bytes of signData() are part of the format. Changing either makes checkSign fail for
// documents already stored.
uint32_t BaseWorkDocument::computeSign(std::string_view key, std::string_view serial) const {
  std::string covered(key);
  covered += serial;
  covered += signData();
  return crc32(covered);
}

// The serial must be the text used when signing; seal passes modelData_.serialText(). Both
// identity records are verified first, so a mismatch there gives false before the sign is
// computed.
bool BaseWorkDocument::checkSign(std::string_view key, std::string_view serial) const {
  if (!modelData_.verify(key) || !regData_.verify(serial, key)) return false;
  return computeSign(key, serial) == fiscalSign_;
}

// On failure fiscalSign_ keeps its earlier value; it is written only after both records verify.
bool BaseWorkDocument::sign(std::string_view key, std::string_view serial) {
  if (!modelData_.verify(key) || !regData_.verify(serial, key)) return false;
  fiscalSign_ = computeSign(key, serial);
  return true;
}

// The footer and the middle lines are rendered without a cut, and only the sign line receives the
// caller's flag, so the paper is cut at most once, at the very end.
std::string BaseWorkDocument::printClosing(bool cut) const {
  PrintForm lines;
  lines.setStyle(TextStyle::of(1, TextStyle::kOrdinary));
  lines.addLine(dateLineText());
  lines.addLine(cp866("ФД ") + std::to_string(docNumber_) + "\t" + modelData_.nameText() + " " +
                modelData_.serialText());
  return registrationFooter(regData_, false) + lines.render(false) + signLine(cut);
}

// The numbers go over only when the target has the same type; a target of another type still gets
// whatever the base copies. Overrides call this first and add their own fields to the returned
// pointer, which can be null.
BaseWorkDocument* BaseWorkDocument::copyTo(BaseDocument* other) const {
  BaseWorkDocument* work = BaseDocument::copyTo(other);
  if (work != nullptr && work->type() == type_) {
    work->docNumber_ = docNumber_;
    work->regDocNumber_ = regDocNumber_;
  }
  return work;
}

// Looks at neither the numbers nor the sign, so it can already hold before seal has run, unlike
// isComplete.
bool BaseWorkDocument::canStore() const {
  return isWorkDocumentType(type_) && modelData_.isValid() && regData_.isValid();
}

// The shift number is set before the name is parsed, so it changes even when 39 is returned. Bytes
// 03 41 42 43 give the name "ABC"; 03 41 gives 39, since one byte follows where three are
// announced. Empty data or a zero length byte keeps the present name, and bytes beyond the
// announced length are ignored.
int BaseWorkDocument::applyOpenData(std::string_view bytes) {
  shiftNumber_ = FrStatus::shiftNumber();
  if (bytes.empty() || byteAt(bytes, 0) == 0) return 0;
  size_t length = byteAt(bytes, 0);
  if (bytes.size() - 1 < length) return kNameTooShort;
  cashier_.name.assign(bytes.substr(1, length));
  return 0;
}

// An empty name is accepted here; it is the cashier check in prepareClose that refuses it later.
int BaseWorkDocument::addTag(const TlvTag& tag, std::string* /*printOut*/) {
  if (tag.tag() != kCashierNameTag) return kTagNotAccepted;
  cashier_.name = tag.value();
  return 0;
}

// The document number and sign are assigned by seal, so the answer describes the closed document
// only after seal has succeeded.
std::string BaseWorkDocument::closeAnswer() const {
  std::string out;
  putFixed32(&out, docNumber_);
  putFixed32(&out, fiscalSign_);
  putFixed32(&out, dateTime_);
  return out;
}

std::string BaseWorkDocument::stateAnswer() const {
  return std::string(1, static_cast<char>(type_));
}

// Overrides test their own tags first and call this for the remainder. An unknown tag is logged
// with its number, size and hex value, and restoring goes on with the next element.
void BaseWorkDocument::setStoredTag(const TlvTag& tag) {
  for (const auto& row : kStoredTags) {
    if (row.tag == tag.tag()) {
      row.restore(*this, tag);
      return;
    }
  }
  diagLine("setStoredTag UNKNOWN TAG " + std::to_string(tag.tag()) + " " +
           std::to_string(tag.value().size()) + " " + hexDump(tag.value()));
}

// Leaves the body CRC, length, offset and registration number unset; seal fills them once the body
// exists. The cashier goes in by number, while the stored body carries the name.
std::shared_ptr<DocDescriptor> BaseWorkDocument::makeDescriptor() const {
  auto d = std::make_shared<DocDescriptor>();
  d->setType(type_);
  d->setNumber(docNumber_);
  d->setDateTime(dateTime_);
  d->setShiftNumber(shiftNumber_);
  d->setFiscalSign(fiscalSign_);
  d->setCashier(cashier_.number);
  return d;
}

void BaseWorkDocument::append(std::string* body, const TlvTag& element) {
  *body += element.serialize();
}

// The leading type byte is not an element, so a reader has to step over it before passing elements
// to setStoredTag. One TlvTag is reused, each setter replacing what the previous append wrote out.
// The shift number is not written here: classes that store it append it themselves, and the base
// table restores it.
std::string BaseWorkDocument::storedBody() const {
  std::string body(1, static_cast<char>(type_));
  TlvTag e;
  e.setU32(kDocNumberTag, docNumber_);
  append(&body, e);
  e.setU32(kRegDocNumberTag, regDocNumber_);
  append(&body, e);
  // Cuts by bytes: a 300-byte name is stored as its first 256 bytes, while the name in memory
  // stays whole.
  e.setBytes(kCashierNameTag, std::string_view(cashier_.name).substr(0, kStoredNameSize));
  append(&body, e);
  e.setU32(kDateTimeTag, dateTime_);
  append(&body, e);
  e.setU32(kFiscalSignTag, fiscalSign_);
  append(&body, e);
  return body;
}

unsigned BaseWorkDocument::maxBodySize() const {
  return kMaxBodySize;
}

int BaseWorkDocument::seal(uint32_t docNumber, uint32_t regDocNumber, std::string_view key,
                           uint64_t bodyOffset, std::shared_ptr<DocDescriptor>* descriptorOut,
                           std::string* bodyOut) {
  // The numbers must be in place before signing, because signData() of several classes includes
  // docNumber_. They stay changed even when the call then returns 0.
  docNumber_ = docNumber;
  regDocNumber_ = regDocNumber;
  // A failed identity check leaves the sign at 0, which isComplete refuses.
  sign(key, modelData_.serialText());
  if (!isComplete()) return 0;
  std::string body = storedBody();
  // The limit also keeps the size within the 16-bit length field below. An override of
  // maxBodySize() must not go above 65535, or the cast would drop high bits.
  if (body.size() > maxBodySize()) return 0;
  std::shared_ptr<DocDescriptor> descriptor = makeDescriptor();
  // These three values are set before toBytes() is called for the descriptor's CRC, so the CRC is
  // computed over a descriptor that already holds them.
  descriptor->setBodyCrc(crc16(body));
  descriptor->setBodyLength(static_cast<uint16_t>(body.size()));
  descriptor->setBodyOffset(bodyOffset);
  // The descriptor's CRC is taken before the registration number goes in.
  descriptor->setDescriptorCrc(
      crc16(std::string_view(descriptor->toBytes()).substr(0, kDescriptorCrcCovers)));
  descriptor->setRegDocNumber(regDocNumber_);
  *bodyOut = std::move(body);
  *descriptorOut = std::move(descriptor);
  // Both outputs are written only on this path; a return of 0 leaves the caller's values
  // untouched.
  return 1;
}

}  // namespace fr
