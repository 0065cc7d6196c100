#include "sim/paper_roll.h"

namespace fr {
namespace {

// Spaces in front of a line: all of the free paper for right alignment,
// half of it for centring.
std::string indent(const PrintedLine& line) {
  int charDots = 0;
  for (const Glyph& g : line.glyphs) {
    if (!g.unknown) {
      charDots = g.dots;
      break;
    }
  }
  if (charDots == 0 || line.alignment == Alignment::kLeft) return std::string();
  int free = PrinterDecoder::kLineDots - line.usedDots();
  if (line.alignment == Alignment::kCentre) free /= 2;
  return std::string(static_cast<size_t>(free / charDots), ' ');
}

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

// The fonts' character cells are 12 and 9 dots of the 576-dot line, shown
// at one pixel a dot; a monospace character is about 0.6 em wide.
constexpr char kHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"ru\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>paper</title>\n"
    "<style>\n"
    "body{background:#ccc;margin:0;padding:16px}\n"
    ".roll{background:#fff;width:584px;margin:0 auto;padding:16px 8px;"
    "font-family:\"DejaVu Sans Mono\",monospace;color:#000}\n"
    ".l{white-space:pre;min-height:1.2em;line-height:1.2}\n"
    ".lt{text-align:left}.c{text-align:center}.rt{text-align:right}\n"
    ".fa{font-size:20px}.fb{font-size:15px}\n"
    ".fa.w{font-size:40px}.fb.w{font-size:30px}\n"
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

std::string paperText(const PrintedLine& line) {
  std::string out = indent(line);
  for (const Glyph& g : line.glyphs) out += g.text;
  return out;
}

void PaperPage::addLine(const PrintedLine& line) {
  std::string html = "<div class=\"l ";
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
