#include "storage/last_document_record.h"

#include <memory>

#include "fiscal/bytes.h"
#include "fiscal/crc.h"

namespace fr {
namespace {

constexpr size_t kCrcOffset = LastDocumentFile::kCopySize - 4;

}  // namespace

LastDocumentRecord LastDocumentRecord::of(const DocDescriptor& d) {
  LastDocumentRecord r;
  r.number = d.number();
  r.dateTime = d.dateTime();
  r.shiftNumber = d.shiftNumber();
  return r;
}

std::string LastDocumentFile::copyBytes(const LastDocumentRecord& record, uint32_t sequence) {
  std::string out;
  putFixed32(&out, kMagic);
  putFixed32(&out, sequence);
  putFixed32(&out, record.number);
  putFixed32(&out, record.dateTime);
  putFixed16(&out, record.shiftNumber);
  putFixed32(&out, record.failedNumber);
  putFixed32(&out, record.failedSign);
  putFixed16(&out, 0);
  putFixed32(&out, crc32(out));
  return out;
}

bool LastDocumentFile::fromCopy(std::string_view bytes, LastDocumentRecord* out,
                                uint32_t* sequence) {
  if (bytes.size() != kCopySize || loadU32(bytes, 0) != kMagic ||
      loadU32(bytes, kCrcOffset) != crc32(bytes.substr(0, kCrcOffset))) {
    return false;
  }
  *sequence = loadU32(bytes, 4);
  out->number = loadU32(bytes, 8);
  out->dateTime = loadU32(bytes, 12);
  out->shiftNumber = loadU16(bytes, 16);
  out->failedNumber = loadU32(bytes, 18);
  out->failedSign = loadU32(bytes, 22);
  return true;
}

LastDocumentFile::State LastDocumentFile::load(LastDocumentRecord* out) {
  *out = LastDocumentRecord();
  sequence_ = 0;
  if (!board_.exists(path())) return State::kMissing;
  std::unique_ptr<BoardFile> file = board_.open(path(), FileMode::kRead);
  std::string bytes;
  if (file == nullptr || !file->read(0, kSize, &bytes)) return State::kDamaged;
  bool whole = false;
  for (size_t at = 0; at + kCopySize <= bytes.size(); at += kCopySize) {
    LastDocumentRecord copy;
    uint32_t sequence = 0;
    if (!fromCopy(std::string_view(bytes).substr(at, kCopySize), &copy, &sequence)) continue;
    if (whole && sequence <= sequence_) continue;
    *out = copy;
    sequence_ = sequence;
    whole = true;
  }
  return whole ? State::kWhole : State::kDamaged;
}

bool LastDocumentFile::save(const LastDocumentRecord& record) {
  const bool existed = board_.exists(path());
  std::unique_ptr<BoardFile> file = board_.open(path(), FileMode::kOpenOrCreate);
  if (file == nullptr) return false;
  // The newest copy stays as it is until the other one is whole.
  const uint32_t sequence = sequence_ + 1;
  if (!file->write((sequence % 2) * kCopySize, copyBytes(record, sequence)) || !file->flush() ||
      !file->sync()) {
    return false;
  }
  sequence_ = sequence;
  file.reset();
  return existed || board_.syncDirectory(board_.paths().nvDir);
}

}  // namespace fr
