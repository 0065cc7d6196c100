#include "printing/render.h"

#include <cstddef>

namespace fr {

namespace {

constexpr char kTab = '\t';
constexpr char kLineFeed = '\n';
constexpr size_t npos = std::string_view::npos;

char alignment(const TextStyle& style) {
  // The narrow layout aligns in the text itself.
  if (!style.wideLayout()) return 0;
  if (style.right()) return 2;
  if (style.centre()) return 1;
  return 0;
}

char lineSpacing(const TextStyle& style) {
  const int v = style.lineSpacing() & 0x1E;
  if (v == 0) return 1;
  if (v <= 4) return static_cast<char>(35 * v + 1);
  return static_cast<char>(255);
}

char characterMode(const TextStyle& style) {
  int mode = 0;
  if (style.doubleSize()) mode |= 0x30;
  if (style.bold()) mode |= 0x08;
  if (!style.fontA()) mode |= 0x01;
  return static_cast<char>(mode);
}

// Lays out one line for a style with `chars` characters per line.
class LineLayout {
 public:
  LineLayout(const TextStyle& style, size_t chars, std::string* out)
      : style_(style), chars_(chars), out_(out) {}

  // A line shorter than the paper with a TAB: the text after the first TAB
  // moves to the right margin and any further TAB becomes one space.
  void expandTab(std::string_view x, size_t tab) {
    const size_t start = out_->size();
    out_->append(x.substr(0, tab));
    out_->append(chars_ - x.size() + 1, ' ');
    out_->append(x.substr(tab + 1));
    for (size_t i = start; i < out_->size(); ++i) {
      if ((*out_)[i] == kTab) (*out_)[i] = ' ';
    }
  }

  // A piece no longer than the paper, aligned with spaces (centring wins
  // over right alignment) or with its TAB expanded.
  void pad(std::string_view x) {
    const size_t tab = x.find(kTab);
    if (x.size() >= chars_) {
      out_->append(x);
    } else if (tab != npos) {
      expandTab(x, tab);
    } else if (style_.centre()) {
      out_->append((chars_ - x.size()) / 2, ' ');
      out_->append(x);
    } else if (style_.right()) {
      out_->append(chars_ - x.size(), ' ');
      out_->append(x);
    } else {
      out_->append(x);
    }
  }

  // Breaks an over-long line into printed lines: at a TAB (dropped), else
  // after the last space that keeps the piece on the paper (dropped), else
  // after a full line of bytes. A first space exactly at the end of the line
  // is a break too, and is dropped.
  void wrap(std::string_view line) {
    while (line.size() > chars_) {
      const size_t tab = line.find(kTab);
      const size_t space = line.find(' ');
      if (tab != npos) {
        wrap(line.substr(0, tab));  // holds no TAB, so this goes one level deep
        out_->push_back(kLineFeed);
        line.remove_prefix(tab + 1);
      } else if (space == npos || space >= chars_) {
        out_->append(line.substr(0, chars_));
        out_->push_back(kLineFeed);
        line.remove_prefix(space == chars_ ? chars_ + 1 : chars_);
      } else {
        const size_t last = line.rfind(' ', chars_ - 1);
        pad(line.substr(0, last));
        out_->push_back(kLineFeed);
        line.remove_prefix(last + 1);
      }
    }
    pad(line);
  }

  // The wide layout leaves alignment and wrapping to the printer.
  void wide(std::string_view line) {
    const size_t tab = line.find(kTab);
    if (line.size() < chars_ && tab != npos) {
      expandTab(line, tab);
    } else {
      out_->append(line);
    }
  }

 private:
  const TextStyle& style_;
  const size_t chars_;
  std::string* const out_;
};

}  // namespace

std::string renderPreamble(const TextStyle& style) {
  return {'\x1B', 'a', alignment(style),     '\x1B', '3', lineSpacing(style),
          '\x1B', '!', characterMode(style), '\x1D', 'B', style.reverse() ? '\x01' : '\x00'};
}

std::string renderLines(const TextStyle& style, const std::vector<std::string>& lines, bool cut) {
  std::string out = renderPreamble(style);
  LineLayout layout(style, static_cast<size_t>(style.charsPerLine()), &out);
  for (const std::string& line : lines) {
    if (style.wideLayout()) {
      layout.wide(line);
    } else {
      layout.wrap(line);
    }
    out.push_back(kLineFeed);
  }
  if (cut) out.append(kFeedAndCut);
  return out;
}

}  // namespace fr
