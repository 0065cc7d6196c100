/*
 * Implements board files on raw descriptors, plus path helpers that reduce system calls to true or
 * false. openPosixFile turns the mode into open flags and hands the descriptor to a PosixFile,
 * which closes it when destroyed. Reads and writes carry their own offset, so they share no file
 * position.
 */
#include "board/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace fr {
namespace {

class PosixFile : public BoardFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  // Reaching the end of the file is no failure: 512 bytes asked at offset 1000 of a 1200-byte file
  // give true and 200 bytes, so the length must be checked too.
  bool read(uint64_t offset, size_t n, std::string* out) override {
    out->assign(n, '\0');
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, out->data() + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        out->clear();
        return false;
      }
      if (r == 0) break;
      got += static_cast<size_t>(r);
    }
    out->resize(got);
    return true;
  }

  // Short writes are continued where they stopped; a failure part-way leaves the bytes already
  // written in the file.
  bool write(uint64_t offset, std::string_view data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t r =
          ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }

  // Writes go straight to the kernel; there is no stream buffer to flush.
  bool flush() override { return true; }

  bool sync() override { return ::fsync(fd_) == 0; }

  bool size(uint64_t* out) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    *out = static_cast<uint64_t>(st.st_size);
    return true;
  }

  bool truncate(uint64_t length) override {
    return ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
  }

 private:
  int fd_;
};

int openFlags(FileMode mode) {
  switch (mode) {
    case FileMode::kRead:
      return O_RDONLY;
    case FileMode::kUpdate:
      return O_RDWR;
    case FileMode::kCreate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case FileMode::kOpenOrCreate:
      return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

}  // namespace

std::unique_ptr<BoardFile> openPosixFile(const std::string& path, FileMode mode) {
  // The permission bits matter only when O_CREAT makes the file; O_CLOEXEC keeps the descriptor
  // out of shell commands started later.
  int fd = ::open(path.c_str(), openFlags(mode) | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd);
}

bool posixExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool posixRemove(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool posixSyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Syncing the directory itself makes a created or removed name durable.
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool posixIsReadOnly(const std::string& dir) {
  struct statvfs fs;
  // A failed statvfs also gives false, so false does not prove the directory writable.
  return ::statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

bool posixMakeDirectory(const std::string& dir) {
  // An existing directory gives false too, and missing parents are not created.
  return ::mkdir(dir.c_str(), 0755) == 0;
}

}  // namespace fr
