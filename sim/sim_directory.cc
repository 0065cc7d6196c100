#include "sim/sim_directory.h"

#include <filesystem>
#include <fstream>

#include "config/identity_memory.h"

namespace fr {
namespace {

namespace fs = std::filesystem;

bool makeDirectory(const fs::path& path, std::string* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) *error = path.string() + ": " + ec.message();
  return !ec;
}

// Written beside its place and renamed into it, so that an interrupted
// start never leaves a short memory behind.
bool writeErasedMemory(const fs::path& path, std::string* error) {
  fs::path tmp = path;
  tmp += ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << std::string(kIdentityMemorySize, '\xFF');
    if (!out.flush()) {
      *error = tmp.string() + ": cannot be written";
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) *error = path.string() + ": " + ec.message();
  return !ec;
}

}  // namespace

bool prepareSimDirectory(const std::string& dir, std::string* error) {
  fs::path root(dir);
  if (!makeDirectory(root, error) || !makeDirectory(root / "nv", error)) return false;
  fs::path memory = root / "eeprom";
  std::error_code ec;
  if (fs::exists(memory, ec)) return true;
  // The card first: a start cut short after it still counts as the first.
  return makeDirectory(root / "card", error) && writeErasedMemory(memory, error);
}

}  // namespace fr
