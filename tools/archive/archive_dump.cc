/*
 * Turns an archive into JSON lines by walking the descriptor slots from the one after the base
 * number to the last document. dumpArchive reads each slot, document adds the body that the slot
 * points to, and element shows one TLV element, calling itself for the children of a container. An
 * unreadable slot ends the dump, while a bad body only marks its own document.
 */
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
#include "tools/host/answer_json.h"
#include "tools/host/names.h"

namespace fr::archive {
namespace {

using L = ArchiveLayout;
using host::Json;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a negative char would index before kDigits. Byte 0xA7 gives "a7".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Printable CP866: no control bytes.
bool isText(std::string_view bytes) {
  // Bytes from 0x80 up pass as text, which again needs the unsigned type.
  if (bytes.empty()) return false;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

Json element(const TlvTag& tag) {
  Json v = Json::object();
  v["tag"] = tag.tag();
  if (std::string_view name = storedTagName(tag.tag()); !name.empty()) {
    v["name"] = std::string(name);
  }
  v["length"] = tag.length();
  bool ok = false;
  const std::vector<TlvTag> children =
      isContainerTag(tag.tag()) ? tag.children(&ok) : std::vector<TlvTag>();
  // ok stays false for a tag that is no container; such a tag, or a container whose children do
  // not parse, falls through to the plain value below.
  if (ok) {
    Json list = Json::array();
    for (const TlvTag& child : children) list.push_back(element(child));
    v["elements"] = std::move(list);
    return v;
  }
  v["hex"] = hex(tag.value());
  // A value can appear in several forms at once, as nothing here knows its type: bytes 31 32 give
  // hex "3132", number 12849 and text "12".
  if (tag.length() > 0 && tag.length() <= 8) v["number"] = static_cast<uint64_t>(tag.getVln());
  if (isText(tag.value())) v["text"] = cp866ToUtf8(tag.value());
  return v;
}

// The descriptor's fields under the names the host tool's answers use.
Json document(const DocDescriptor& d, BoardFile& file, uint64_t size) {
  Json v = Json::object();
  v["docNumber"] = d.number();
  v["docType"] = d.type();
  if (isDocumentType(d.type())) {
    v["doc"] = std::string(host::nameOf(host::documentTypeNames(), d.type()));
  }
  host::addTime(&v, "dateTime", d.dateTime());
  v["shiftNumber"] = d.shiftNumber();
  v["fiscalSign"] = d.fiscalSign();
  v["cashier"] = d.cashier();
  v["bodyOffset"] = d.bodyOffset();
  v["bodyLength"] = d.bodyLength();
  v["bodyCrc"] = d.bodyCrc();
  v["registrationDocNumber"] = d.regDocNumber();
  v["descriptorCrc"] = d.descriptorCrc();
  std::string body;
  // The bounds come first, so a wrong length is not used for a read. An empty body is refused too,
  // since the first byte is skipped below.
  if (d.bodyOffset() + d.bodyLength() > size || !file.read(d.bodyOffset(), d.bodyLength(), &body) ||
      body.size() != d.bodyLength() || body.empty()) {
    v["error"] = "body outside the archive";
    return v;
  }
  Json elements = Json::array();
  std::string_view rest = std::string_view(body).substr(1);
  while (!rest.empty()) {
    TlvTag tag;
    if (!tag.parseNext(&rest)) {
      // The elements parsed up to this point are still shown beside the error.
      v["error"] = "body elements run past its length";
      break;
    }
    elements.push_back(element(tag));
  }
  v["elements"] = std::move(elements);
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
  // With base number 100 and last document 103 this gives documents 101 to 103; an empty last slot
  // gives no lines and still succeeds. Lines already added to *out stay there if a later slot
  // fails.
  for (uint32_t n = first; !lastDoc.isEmpty() && n <= lastDoc.number(); ++n) {
    const auto slot = L::slotOffset(first - 1, n);
    std::string bytes;
    DocDescriptor d;
    if (!slot || !file->read(*slot, DocDescriptor::kSize, &bytes) || !d.fromBytes(bytes)) {
      *error = "archive: the slot of document " + std::to_string(n) + " cannot be read";
      return false;
    }
    *out += host::jsonLine(document(d, *file, size));
    *out += '\n';
  }
  return true;
}

}  // namespace fr::archive
