#include "sim/paper_page.h"

#include <fstream>

namespace fr {
namespace {

// The register lays lines out narrow for a paper width setting of 60 or
// less, its default when it has no settings file.
constexpr int kDefaultPaperWidth = 60;
constexpr int kWidestNarrowPaper = 60;

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string classesOf(const Glyph& g) {
  if (g.unknown) return "x";
  std::string classes = g.style.fontB ? "fb" : "fa";
  if (g.style.bold) classes += " b";
  if (g.style.doubleWidth) classes += " w";
  if (g.style.doubleHeight) classes += " h";
  if (g.style.underline) classes += " u";
  if (g.style.reverse) classes += " r";
  return classes;
}

const char* alignmentClass(Alignment a) {
  switch (a) {
    case Alignment::kCentre:
      return "c";
    case Alignment::kRight:
      return "rt";
    case Alignment::kLeft:
      break;
  }
  return "lt";
}

// Sizes are in ch of the small font (9 dots of the 576-dot line): a line is
// 64ch, the narrow layout's 34 large characters (12 dots each) 45.33ch, and
// the large font 4/3 of the small one. --fb, the small font's size, is 15px
// where the window has room and shrinks with a narrower one; 64ch of DejaVu
// Sans Mono are 38.53em, and the roll's padding takes 16px.
constexpr char kHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"ru\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n"
    "<title>paper</title>\n"
    "<style>\n"
    "body{background:#ccc;margin:0;padding:8px;container-type:inline-size}\n"
    ".roll{--fb:min(15px,calc((100cqw - 16px) / 38.7));font-size:var(--fb);"
    "background:#fff;width:max-content;margin:0 auto;padding:16px 8px;"
    "font-family:\"DejaVu Sans Mono\",monospace;color:#000}\n"
    ".l{white-space:pre;width:64ch;min-height:1.2em;line-height:1.2}\n"
    ".l.n{width:45.34ch}\n"
    ".lt{text-align:left}.c{text-align:center}.rt{text-align:right}\n"
    ".fa{font-size:calc(var(--fb) * 4 / 3)}.fb{font-size:var(--fb)}\n"
    ".fa.w{font-size:calc(var(--fb) * 8 / 3)}.fb.w{font-size:calc(var(--fb) * 2)}\n"
    ".b{font-weight:bold}.u{text-decoration:underline}\n"
    ".r{background:#000;color:#fff}\n"
    ".w:not(.h),.h:not(.w){display:inline-block}\n"
    ".w:not(.h){transform:scaleY(0.5)}\n"
    ".h:not(.w){transform:scaleY(2);margin:0.6em 0}\n"
    ".x{color:#c00;font-size:11px}\n"
    ".cut{border-top:2px dashed #888;margin:12px -8px;text-align:center;"
    "color:#888;font:11px sans-serif}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<div class=\"roll\">\n";

constexpr char kTail[] =
    "</div>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

bool PaperPage::narrowLayout() const {
  std::ifstream in(settingsPath_, std::ios::binary);
  char width = static_cast<char>(kDefaultPaperWidth);
  in.get(width);
  return static_cast<unsigned char>(width) <= kWidestNarrowPaper;
}

void PaperPage::addLine(const PrintedLine& line) {
  std::string html = "<div class=\"l ";
  if (!settingsPath_.empty() && narrowLayout()) html += "n ";
  html += alignmentClass(line.alignment);
  html += "\">";
  // Runs of characters printed alike share one span.
  size_t i = 0;
  while (i < line.glyphs.size()) {
    const std::string classes = classesOf(line.glyphs[i]);
    std::string text;
    for (; i < line.glyphs.size() && classesOf(line.glyphs[i]) == classes; ++i) {
      text += line.glyphs[i].text;
    }
    html += "<span class=\"" + classes + "\">" + escaped(text) + "</span>";
  }
  html += "</div>\n";
  body_.push_back(std::move(html));
}

void PaperPage::addCut() {
  body_.push_back("<div class=\"cut\">cut</div>\n");
}

std::string PaperPage::page() const {
  std::string out = kHead;
  for (const std::string& part : body_) out += part;
  out += kTail;
  return out;
}

std::string PaperPage::takeNew() {
  std::string out;
  for (; taken_ < body_.size(); ++taken_) out += body_[taken_];
  return out;
}

std::string_view PaperPage::tail() {
  return kTail;
}

}  // namespace fr
