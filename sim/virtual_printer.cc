#include "sim/virtual_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace fr {
namespace {

constexpr uint8_t kPaperSensorStatus = 1;
constexpr std::string_view kSilent = "silent";
constexpr std::string_view kPaperOut = "paper-out";
constexpr int kNoSlavePollMs = 10;

std::string trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string();
  const size_t last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::string readState(const std::string& path) {
  std::ifstream in(path);
  std::string state;
  std::getline(in, state, '\0');
  return trimmed(state);
}

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool writeAllAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

}  // namespace

VirtualPrinter::VirtualPrinter(int masterFd, std::string dir)
    : master_(masterFd), dir_(std::move(dir)), decoder_(*this) {
  if (dir_.empty() || dir_.back() != '/') dir_ += '/';
  page_.followPaperWidth(dir_ + "nv/PRINTER_SETTINGS");
  bin_.open(dir_ + "paper.bin", std::ios::binary | std::ios::app);
  text_.open(dir_ + "paper.txt", std::ios::binary | std::ios::app);
}

VirtualPrinter::~VirtualPrinter() {
  stop();
  closePage();
  if (master_ >= 0) ::close(master_);
}

bool VirtualPrinter::start() {
  if (thread_.joinable()) return false;
  // A fresh pipe for every run: the one stop() woke stays readable.
  wake_.emplace();
  if (!wake_->ok()) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void VirtualPrinter::stop() {
  if (!thread_.joinable()) return;
  wake_->wake();
  thread_.join();
  if (pageBehind_) writePage();
  wake_.reset();
}

void VirtualPrinter::run() {
  char buffer[4096];
  for (;;) {
    struct pollfd fds[2] = {{master_, POLLIN, 0}, {wake_->readFd(), POLLIN, 0}};
    // While the page lags behind the roll, only look whether more is
    // coming: the page is written once the line is quiet.
    const int ready = ::poll(fds, 2, pageBehind_ ? 0 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      writePage();
      continue;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        receive(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
    }
    // A hang-up: no register has the line open (not yet, or it is
    // reopening it).
    if (pageBehind_) writePage();
    if (!waitForSlave()) return;
  }
}

bool VirtualPrinter::waitForSlave() {
  return !wake_->waitMs(kNoSlavePollMs);
}

void VirtualPrinter::receive(std::string_view bytes) {
  bin_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bin_.flush();
  // A silent printer is switched off: what reaches it is lost, and it comes
  // back on with nothing of it.
  const std::string state = readState(dir_ + "printer.state");
  if (state == kSilent) {
    switchedOff_ = true;
    return;
  }
  if (std::exchange(switchedOff_, false)) decoder_.reset();
  // Out of paper it still takes commands and answers, but nothing it is
  // sent meanwhile reaches the roll: no line, no cut, no part of a line.
  paperOut_ = state == kPaperOut;
  decoder_.feed(bytes);
  if (paperOut_) decoder_.discardLine();
}

std::string VirtualPrinter::statusAnswer(std::string_view state) {
  if (state == kSilent) return std::string();
  if (state == "paper-low") return std::string(1, '\x03');
  if (state == kPaperOut) return std::string(1, '\x0C');
  return std::string(1, '\x00');
}

void VirtualPrinter::statusRequest(uint8_t n) {
  if (n != kPaperSensorStatus) return;
  // The answer tells the register that what came before is on paper, the
  // page included.
  if (pageBehind_) writePage();
  writeAll(master_, statusAnswer(readState(dir_ + "printer.state")));
}

void VirtualPrinter::printLine(const PrintedLine& line) {
  if (paperOut_) return;
  appendText(paperText(line));
  page_.addLine(line);
  pageBehind_ = true;
}

void VirtualPrinter::cut() {
  if (paperOut_) return;
  appendText(kCutLine);
  page_.addCut();
  pageBehind_ = true;
}

void VirtualPrinter::appendText(const std::string& line) {
  text_ << line << '\n';
  text_.flush();
}

void VirtualPrinter::writePage() {
  pageBehind_ = false;
  if (pageFd_ >= 0) {
    // The page grows only before its tail: the new lines go where the tail
    // was and the tail after them, so a long roll costs no more to keep up
    // than a short one.
    std::string grown = page_.takeNew();
    const off_t at = pageEnd_;
    pageEnd_ += static_cast<off_t>(grown.size());
    grown += PaperPage::tail();
    if (writeAllAt(pageFd_, grown, at)) return;
  }
  makePage();
}

void VirtualPrinter::makePage() {
  // Written aside and renamed over the page of an earlier run, so that a
  // browser never loads a mix of the two.
  closePage();
  const std::string path = dir_ + "paper.html";
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string page = page_.page();
  page_.takeNew();
  if (!writeAllAt(fd, page, 0) || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::close(fd);
    return;
  }
  pageFd_ = fd;
  pageEnd_ = static_cast<off_t>(page.size() - PaperPage::tail().size());
}

void VirtualPrinter::closePage() {
  if (pageFd_ >= 0) ::close(pageFd_);
  pageFd_ = -1;
}

}  // namespace fr
