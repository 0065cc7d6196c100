// The identity memory: a 4096-byte EEPROM (a file at the board's
// paths().identityMemory) holding the model record at 0, the registration
// record at 48 and the device key at 4080. It is opened through the board
// for each access and closed afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "config/identity_store.h"
#include "config/model_data.h"
#include "config/reg_data.h"

namespace fr {

constexpr size_t kIdentityMemorySize = 4096;
constexpr uint64_t kModelDataOffset = 0;
constexpr uint64_t kRegDataOffset = 48;
constexpr uint64_t kDeviceKeyOffset = 4080;
constexpr size_t kDeviceKeySize = 16;

// One transfer each; writes are flushed. Each is true only when the whole
// record was transferred.
bool readModelData(Board& board, ModelData* out);
bool writeModelData(Board& board, const ModelData& record);
bool readRegData(Board& board, RegData* out);
bool writeRegData(Board& board, const RegData& record);

// What the start-up load achieved.
struct IdentityLoad {
  bool keyLoaded = false;
  bool modelLoaded = false;
  bool regLoaded = false;

  // Whether the device data can be trusted. When it is false the caller sets
  // the device-data-error status flag 0x40: the model or registration record
  // could not be read, or the key could not be had although the model record
  // was read.
  bool ok() const { return modelLoaded && regLoaded && keyLoaded; }
};

// The start-up load into the store: the device key (a fresh random one is
// drawn and written back when the memory holds an erased key), the model
// record (erased name bytes read as zero) and the registration record, each
// published when it was read. What could not be read keeps its default.
IdentityLoad loadIdentity(Board& board, IdentityStore& store);

// Service mode "-c": fills the memory with 0xFF in eight flushed 512-byte
// writes (the key with it, so the next start draws a new one), then reads it
// like dumpIdentityMemory.
// Service mode "-d": reads the memory in 64-byte blocks; prints nothing.
// Both are false when something failed; a memory that cannot be opened is
// reported with one diagnostic line.
bool eraseIdentityMemory(Board& board);
bool dumpIdentityMemory(Board& board);

}  // namespace fr
