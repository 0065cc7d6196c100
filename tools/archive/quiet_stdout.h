// Standard output sent to /dev/null for the life of the object: restoring
// documents writes the register's own diagnostic lines, which are not the
// tool's output.
#pragma once

namespace fr::archive {

class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace fr::archive
