// A fresh temporary directory for one test, removed with everything in it
// when the test ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fr::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending in '/'.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Whole-file helpers for fixtures and expectations.
std::string readFile(const std::string& path);
// The n bytes at offset, or as many of them as the file holds.
std::string readFilePart(const std::string& path, uint64_t offset, size_t n);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace fr::testing
