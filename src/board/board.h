// The board: everything of the register's hardware and operating system that
// this program touches, behind one small object that main() builds and hands
// down. The firmware uses LinuxBoard; the simulator and the tests use a board
// rooted in a directory (sim/sim_board.h), so every step runs on a machine
// without the register's devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "board/card_check.h"

namespace fr {

// One open file with positioned reads and writes. Every file the register
// keeps (archive, counter store, tables, settings, identity memory) is used
// through this interface, so that a test board can fail, drop or tear any
// single write.
class BoardFile {
 public:
  virtual ~BoardFile() = default;

  // Replaces *out with up to n bytes read at offset (fewer at the end of the
  // file). False on an I/O error.
  virtual bool read(uint64_t offset, size_t n, std::string* out) = 0;

  // Writes all of data at offset. False unless every byte was written.
  virtual bool write(uint64_t offset, std::string_view data) = 0;

  // Hands what was written to the operating system (a stream flush).
  virtual bool flush() = 0;

  // Makes what was written durable (fsync).
  virtual bool sync() = 0;

  virtual bool size(uint64_t* out) = 0;
  virtual bool truncate(uint64_t length) = 0;
};

enum class FileMode {
  kRead,          // existing file, read only ("r")
  kUpdate,        // existing file, read and write ("r+")
  kCreate,        // created or truncated, read and write ("w+")
  kOpenOrCreate,  // read and write, created when missing, never truncated
};

// Device paths and directories of the board. Paths of directories end in '/'.
struct BoardPaths {
  std::string hostLine;        // serial line to the host
  std::string printerLine;     // serial line to the receipt printer
  std::string identityMemory;  // 4096-byte identity memory
  std::string cardDevice;      // SD card partition
  std::string mountPoint;      // where the card is mounted
  std::string nvDir;           // non-volatile settings and tables
};

class Board {
 public:
  virtual ~Board() = default;

  virtual const BoardPaths& paths() const = 0;

  // A file of the non-volatile directory, by name ("CASHIERS").
  std::string nvPath(std::string_view name) const { return paths().nvDir + std::string(name); }

  // Clock: seconds since 1970-01-01. setClock moves the register's clock
  // (on the device: the system clock and the hardware clock).
  virtual int64_t now() = 0;
  virtual void setClock(int64_t t) = 0;

  // Runs a command line through the shell and waits; its exit status.
  virtual int runShell(const std::string& command) = 0;

  // Fills out with bytes from the system's random source.
  virtual void randomBytes(uint8_t* out, size_t n) = 0;

  // Files. open gives null when the file cannot be opened in that mode.
  virtual std::unique_ptr<BoardFile> open(const std::string& path, FileMode mode) = 0;
  virtual bool exists(const std::string& path) = 0;  // symbolic links followed
  virtual bool remove(const std::string& path) = 0;
  // Makes the entries of a directory (creations, removals) durable.
  virtual bool syncDirectory(const std::string& dir) = 0;
  // Whether the file system that holds dir takes no writes: mounted
  // read-only (a write-protected card), or turned read-only by the kernel
  // after an error.
  virtual bool isReadOnly(const std::string& dir) = 0;

  // SD card volume: the partition paths().cardDevice, mounted at
  // paths().mountPoint.
  bool cardPresent() { return exists(paths().cardDevice); }
  bool mountPointExists() { return exists(paths().mountPoint); }
  // Creates the mount point directory (its parent must exist).
  virtual bool makeMountPoint() = 0;
  // A volume is mounted at the mount point.
  virtual bool isMounted() = 0;
  // Checks the card's file system and mends what it can, before it is
  // mounted. A board whose card is no FAT volume has nothing to check.
  virtual CardCheck checkCardFileSystem() { return CardCheck(); }
  // Mounts the card with the FAT file system and synchronous writes. The
  // outcome is not reported here: isMounted tells whether it worked.
  virtual void runMountCommand() = 0;
  // Bytes an unprivileged user may still write on the file system of the
  // mount point; 0 when the query fails.
  virtual uint64_t cardAvailableBytes() = 0;
};

}  // namespace fr
