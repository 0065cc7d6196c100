// The settings the host may change: the device settings (one byte, the
// rounding mode of amounts) and the printer settings (paper width and a flags
// word), each a small file of the non-volatile directory.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "board/board.h"
#include "fiscal/rounding_mode.h"

namespace fr {

// Device settings, file FR_SETTINGS: the one byte at offset 0.
struct FrSettings {
  uint8_t roundingMode = 0;

  // Setting id 1 is the rounding mode; any other id has no value (empty).
  std::string valueById(uint8_t id) const;
  // Id 1 with a non-empty value takes its first byte; anything else fails.
  bool setById(uint8_t id, std::string_view value);

  bool operator==(const FrSettings&) const = default;
};

struct PrinterSettings;

// The process-wide settings: the cached device settings under the settings
// lock (the rounding mode is read wherever amounts are rescaled, from any
// thread), and the board whose printer settings file is read afresh by each
// user (the receipt item layout, the greeting). While bound it is the source
// of the amounts' rounding mode.
class SettingsStore : public RoundingModeSource {
 public:
  // Where the files live; until bound the store holds the defaults only.
  void bind(Board* board);

  // The printer settings as the file holds them now (defaults when unbound).
  PrinterSettings printerSettings();

  // The cached copy, loaded from the file on first use (defaults when the
  // file does not exist).
  FrSettings get();

  // The settings loaded afresh from the file (the cached ones, or the
  // defaults, when it does not exist or cannot be read), made the cache.
  FrSettings reload();

  // Writes the record; the cache takes it only when the whole file was
  // written, so a failed save changes nothing.
  bool save(const FrSettings& record);

  // Unbinds and drops the cache (tests).
  void reset();

  // The cached device settings' mode.
  uint8_t roundingMode() override { return get().roundingMode; }

 private:
  bool loadLocked(FrSettings* record);
  std::string pathLocked() const;

  std::mutex mutex_;
  Board* board_ = nullptr;
  std::optional<FrSettings> cache_;
};

SettingsStore& settingsStore();

// Printer settings, file PRINTER_SETTINGS: the width byte at 0, the flags at
// 1..4 little-endian. No cache: each user loads them afresh.
struct PrinterSettings {
  static constexpr uint32_t kLongItemLayout = 0x01;

  uint8_t paperWidth = 60;
  uint32_t flags = 0;

  // Defaults, then what the file holds: the width when its first byte can
  // be read, the flags only when all four of their bytes can.
  static PrinterSettings load(Board& board);

  // Writes all five bytes; true when they were all written.
  bool save(Board& board) const;

  // Id 1: the width byte; id 2: the four flag bytes; otherwise empty.
  std::string valueById(uint8_t id) const;
  // Id 1 takes the first byte as the width; id 2 takes four bytes as the
  // flags (a shorter value is refused); anything else, or an empty value,
  // fails. Making a new width the default paper width of new print styles is
  // the caller's step once the settings are saved.
  bool setById(uint8_t id, std::string_view value);

  bool operator==(const PrinterSettings&) const = default;
};

}  // namespace fr
