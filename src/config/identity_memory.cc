/*
 * Moves the model record, registration record and device key between the identity memory and the
 * program. loadIdentity opens the memory once and tries all three in turn, passing on each one it
 * could read, so one failure does not stop the rest. The single-record functions open the memory
 * anew and leave the store alone, so a written record is not published by them.
 */
#include "config/identity_memory.h"

#include <string>

#include "fiscal/diag.h"

namespace fr {
namespace {

// Both block sizes divide the 4096 bytes evenly, into 8 and 64 blocks, so the loops end exactly at
// the end of the memory.
constexpr size_t kEraseBlock = 512;
constexpr size_t kDumpBlock = 64;

std::unique_ptr<BoardFile> openMemory(Board& board) {
  return board.open(board.paths().identityMemory, FileMode::kUpdate);
}

// Exactly n bytes at offset.
bool readExact(BoardFile& file, uint64_t offset, size_t n, std::string* out) {
  // A read that meets the end of the file succeeds with fewer bytes, hence the size check.
  return file.read(offset, n, out) && out->size() == n;
}

bool writeFlushed(BoardFile& file, uint64_t offset, std::string_view data) {
  return file.write(offset, data) && file.flush();
}

// A whole record of Record::kSize bytes at offset.
template <class Record>
bool readRecord(BoardFile& file, uint64_t offset, Record* out) {
  std::string bytes;
  // This check guarantees the length fromBytes requires, so its optional can be dereferenced. On
  // failure out is unchanged.
  if (!readExact(file, offset, Record::kSize, &bytes)) return false;
  *out = *Record::fromBytes(bytes);
  return true;
}

// The key at its place; an erased key is replaced by a new random one
// first, so every device gets its own.
bool loadKey(Board& board, BoardFile& file, std::string* key) {
  if (!readExact(file, kDeviceKeyOffset, kDeviceKeySize, key)) return false;
  // Only sixteen 0xFF bytes count as erased; a key with one other byte is kept.
  if (*key != std::string(kDeviceKeySize, '\xFF')) return true;
  uint8_t fresh[kDeviceKeySize];
  board.randomBytes(fresh, kDeviceKeySize);
  std::string_view drawn(reinterpret_cast<const char*>(fresh), kDeviceKeySize);
  if (!writeFlushed(file, kDeviceKeyOffset, drawn)) return false;
  // Read back, so the key in use is the one the memory keeps.
  return readExact(file, kDeviceKeyOffset, kDeviceKeySize, key);
}

// An erased name field reads as an empty name rather than 32 0xFF bytes.
ModelData withErasedNameCleared(const ModelData& record) {
  std::string bytes = record.bytes();
  for (size_t i = ModelData::kNameOffset; i < ModelData::kNameOffset + ModelData::kNameSize; ++i) {
    // Each 0xFF byte is cleared, even in a partly filled field: "AB" followed by thirty of them
    // becomes "AB". The change is made in a copy, and the memory keeps its bytes.
    if (bytes[i] == '\xFF') bytes[i] = '\0';
  }
  return *ModelData::fromBytes(bytes);
}

void reportUnopened(Board& board) {
  diagLine("identity memory " + board.paths().identityMemory + " cannot be opened");
}

}  // namespace

bool readModelData(Board& board, ModelData* out) {
  auto file = openMemory(board);
  return file && readRecord(*file, kModelDataOffset, out);
}

bool writeModelData(Board& board, const ModelData& record) {
  auto file = openMemory(board);
  return file && writeFlushed(*file, kModelDataOffset, record.bytes());
}

bool readRegData(Board& board, RegData* out) {
  auto file = openMemory(board);
  return file && readRecord(*file, kRegDataOffset, out);
}

bool writeRegData(Board& board, const RegData& record) {
  auto file = openMemory(board);
  return file && writeFlushed(*file, kRegDataOffset, record.bytes());
}

IdentityLoad loadIdentity(Board& board, IdentityStore& store) {
  IdentityLoad result;
  auto file = openMemory(board);
  if (!file) return result;
  std::string key;
  result.keyLoaded = loadKey(board, *file, &key);
  if (result.keyLoaded) store.setDeviceKey(key);
  ModelData model;
  result.modelLoaded = readRecord(*file, kModelDataOffset, &model);
  if (result.modelLoaded) store.publish(withErasedNameCleared(model));
  RegData reg;
  result.regLoaded = readRecord(*file, kRegDataOffset, &reg);
  if (result.regLoaded) store.publish(reg);
  return result;
}

bool eraseIdentityMemory(Board& board) {
  auto file = openMemory(board);
  if (!file) {
    reportUnopened(board);
    return false;
  }
  const std::string erased(kEraseBlock, '\xFF');
  bool ok = true;
  for (uint64_t offset = 0; offset < kIdentityMemorySize; offset += kEraseBlock) {
    // The write stands before "&& ok" so that the remaining blocks are still erased after one
    // fails, while ok stays false.
    ok = writeFlushed(*file, offset, erased) && ok;
  }
  if (!ok) diagLine("identity memory " + board.paths().identityMemory + " not fully erased");
  // The handle used for writing is closed before the dump opens the memory itself.
  file.reset();
  // The dump comes first in the expression, so it runs even when the erase was incomplete.
  return dumpIdentityMemory(board) && ok;
}

bool dumpIdentityMemory(Board& board) {
  auto file = board.open(board.paths().identityMemory, FileMode::kRead);
  if (!file) {
    reportUnopened(board);
    return false;
  }
  std::string block;
  for (uint64_t offset = 0; offset < kIdentityMemorySize; offset += kDumpBlock) {
    // The contents are not compared with anything: success means every block could be read in
    // full, not that it holds 0xFF.
    if (!readExact(*file, offset, kDumpBlock, &block)) return false;
  }
  return true;
}

}  // namespace fr
