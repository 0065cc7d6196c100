// The printed roll as an HTML page (DIR/paper.html): fonts, bold, double
// size, reverse printing, alignment and cuts, on a roll as wide as the
// layout the register's paper width setting selects, in characters: 48
// large or 64 small ones a line in the wide layout, 34 or 44 in the narrow
// one. The page scales the roll down to fit a narrower window, so a line is
// never cut off.
//
// Lines and cuts are added as they are printed and page() gives the whole
// document. The page only grows at one place, just before its tail, so a
// page written once can be kept up to date by writing takeNew() and the
// tail where its tail was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/printer_decoder.h"

namespace fr {

class PaperPage {
 public:
  // The printer settings file the register keeps (its first byte is the
  // paper width setting), read as each line is added. Without one, every
  // line is as wide as the paper.
  void followPaperWidth(std::string settingsPath) { settingsPath_ = std::move(settingsPath); }

  void addLine(const PrintedLine& line);
  void addCut();
  std::string page() const;

  // The lines and cuts added since the last call, as page text.
  std::string takeNew();
  // What follows the last line of every page.
  static std::string_view tail();

 private:
  // Whether the register lays lines out narrow now.
  bool narrowLayout() const;

  std::string settingsPath_;
  std::vector<std::string> body_;  // one element of the page per line or cut
  size_t taken_ = 0;               // elements of body_ that takeNew() gave
};

}  // namespace fr
