/*
 * Forks a child that runs the body in a mount namespace of its own and sends back its standard
 * output and its returned text over two separate pipes, the exit status telling success.
 */
#include "tests/support/mount_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace fr::testing {

bool inPrivateMountNamespace(const std::function<std::string()>& body, std::string* output,
                             std::string* report) {
  int out[2];
  int rep[2];
  if (pipe(out) != 0) return false;
  if (pipe(rep) != 0) return false;
  // Text still buffered here would be copied by the fork and flushed by the child into *output.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(out[0]);
    close(rep[0]);
    // The new namespace inherits shared propagation; without the recursive private mark, mounts
    // could spread back to the parent's.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(2);
    }
    dup2(out[1], STDOUT_FILENO);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);  // the mount command's own complaints
    std::string text = body();
    // _exit flushes no stdio buffers.
    std::fflush(stdout);
    ssize_t written = write(rep[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  close(out[1]);
  close(rep[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  auto drain = [](int fd, std::string* to) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) to->append(buf, static_cast<size_t>(n));
    close(fd);
  };
  drain(out[0], output);
  drain(rep[0], report);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fr::testing
