#include "tools/archive/archive_dump.h"

#include <memory>

#include "board/posix_file.h"
#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "fiscal/format.h"
#include "fiscal/tlv.h"
#include "printing/cp866.h"
#include "storage/archive_layout.h"
#include "tools/archive/tag_names.h"
#include "tools/host/value.h"

namespace fr::archive {
namespace {

using L = ArchiveLayout;
using host::Value;

constexpr const char* kTypeNames[] = {"",
                                      "registration",
                                      "shift close",
                                      "receipt",
                                      "archive close",
                                      "cash deposit",
                                      "cash withdrawal",
                                      "shift open"};

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Printable CP866: no control bytes.
bool isText(std::string_view bytes) {
  if (bytes.empty()) return false;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

Value element(const TlvTag& tag) {
  Value v = Value::object();
  v.add("tag", Value::number(tag.tag()));
  if (std::string_view name = storedTagName(tag.tag()); !name.empty()) {
    v.add("name", Value::text(std::string(name)));
  }
  v.add("length", Value::number(tag.length()));
  bool ok = false;
  const std::vector<TlvTag> children =
      isContainerTag(tag.tag()) ? tag.children(&ok) : std::vector<TlvTag>();
  if (ok) {
    Value list = Value::list();
    for (const TlvTag& child : children) list.push(element(child));
    v.add("elements", std::move(list));
    return v;
  }
  v.add("hex", Value::text(hex(tag.value())));
  if (tag.length() > 0 && tag.length() <= 8) {
    v.add("number", Value::number(static_cast<uint64_t>(tag.getVln())));
  }
  if (isText(tag.value())) v.add("text", Value::text(cp866ToUtf8(tag.value())));
  return v;
}

Value document(const DocDescriptor& d, BoardFile& file, uint64_t size) {
  Value v = Value::object();
  v.add("number", Value::number(d.number()));
  v.add("type", Value::number(d.type()));
  if (isDocumentType(d.type())) v.add("type_name", Value::text(kTypeNames[d.type()]));
  v.add("date_time", Value::number(d.dateTime()));
  v.add("shift", Value::number(d.shiftNumber()));
  v.add("fiscal_sign", Value::number(d.fiscalSign()));
  v.add("cashier", Value::number(d.cashier()));
  v.add("body_offset", Value::number(d.bodyOffset()));
  v.add("body_length", Value::number(d.bodyLength()));
  v.add("body_crc", Value::number(d.bodyCrc()));
  v.add("registration_document", Value::number(d.regDocNumber()));
  v.add("descriptor_crc", Value::number(d.descriptorCrc()));
  std::string body;
  if (d.bodyOffset() + d.bodyLength() > size || !file.read(d.bodyOffset(), d.bodyLength(), &body) ||
      body.size() != d.bodyLength() || body.empty()) {
    v.add("error", Value::text("body outside the archive"));
    return v;
  }
  Value elements = Value::list();
  std::string_view rest = std::string_view(body).substr(1);
  while (!rest.empty()) {
    TlvTag tag;
    if (!tag.parseNext(&rest)) {
      v.add("error", Value::text("body elements run past its length"));
      break;
    }
    elements.push(element(tag));
  }
  v.add("elements", std::move(elements));
  return v;
}

}  // namespace

bool dumpArchive(const std::string& archivePath, std::string* out, std::string* error) {
  std::unique_ptr<BoardFile> file = openPosixFile(archivePath, FileMode::kRead);
  uint64_t size = 0;
  std::string base, last;
  if (file == nullptr || !file->size(&size) || size < L::kHeadSize ||
      !file->read(L::kBaseNumberOffset, 4, &base) ||
      !file->read(L::kLastDocumentOffset, DocDescriptor::kSize, &last)) {
    *error = "archive " + archivePath + ": cannot be read as an archive";
    return false;
  }
  DocDescriptor lastDoc;
  lastDoc.fromBytes(last);
  const uint32_t first = loadU32(base, 0) + 1;
  for (uint32_t n = first; !lastDoc.isEmpty() && n <= lastDoc.number(); ++n) {
    const auto slot = L::slotOffset(first - 1, n);
    std::string bytes;
    DocDescriptor d;
    if (!slot || !file->read(*slot, DocDescriptor::kSize, &bytes) || !d.fromBytes(bytes)) {
      *error = "archive: the slot of document " + std::to_string(n) + " cannot be read";
      return false;
    }
    *out += document(d, *file, size).json();
    *out += '\n';
  }
  return true;
}

}  // namespace fr::archive
