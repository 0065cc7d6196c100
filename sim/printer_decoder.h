// The receipt printer's side of the printer line, as a pure state machine:
// bytes go in, printed lines, cuts and status requests come out. It knows
// the printer commands the register sends (ESC @, ESC a, ESC 3, ESC !,
// ESC i, ESC t, GS B, GS P, GS a, GS d, GS r and DLE DC4 function 8) and
// lays text out on 80 mm paper the way the printer does: 576 dots a line,
// 12-dot characters in font A (48 a line) and 9-dot ones in font B (64),
// twice as wide in double width, a full line wrapping to the next.
//
// A byte it does not understand becomes an unknown glyph (shown as <XX>)
// that takes no paper, and decoding goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fr {

// How a character is printed (ESC ! and GS B).
struct GlyphStyle {
  bool fontB = false;
  bool bold = false;
  bool doubleHeight = false;
  bool doubleWidth = false;
  bool underline = false;
  bool reverse = false;

  bool operator==(const GlyphStyle&) const = default;
};

struct Glyph {
  std::string text;  // UTF-8: one character, or "<XX>" for an unknown byte
  GlyphStyle style;
  int dots = 0;  // width on paper; 0 for an unknown byte
  bool unknown = false;
};

enum class Alignment : uint8_t { kLeft = 0, kCentre = 1, kRight = 2 };

struct PrintedLine {
  Alignment alignment = Alignment::kLeft;
  std::vector<Glyph> glyphs;

  // Dots taken by the printed characters.
  int usedDots() const;
};

// What the decoder hands on, in the order the bytes asked for it.
class PrinterListener {
 public:
  virtual ~PrinterListener() = default;
  virtual void printLine(const PrintedLine& line) = 0;
  virtual void cut() = 0;
  // GS r n: the host asks for status n (1: the paper sensor).
  virtual void statusRequest(uint8_t n) = 0;
};

class PrinterDecoder {
 public:
  static constexpr int kLineDots = 576;
  static constexpr int kFontADots = 12;
  static constexpr int kFontBDots = 9;

  explicit PrinterDecoder(PrinterListener& listener) : listener_(listener) {}

  void feed(std::string_view bytes);

  // The state of a printer just switched on: nothing collected, the
  // commands' defaults.
  void reset();

  // Drops the characters collected for the line not yet printed; the
  // commands' state stays.
  void discardLine() { line_.glyphs.clear(); }

  // The state the commands set, for inspection.
  const GlyphStyle& style() const { return style_; }
  Alignment alignment() const { return alignment_; }
  uint8_t lineSpacing() const { return lineSpacing_; }
  uint8_t codeTable() const { return codeTable_; }

  // One printer command: its first bytes and its whole length (the rest
  // are parameters).
  struct Command {
    std::string_view prefix;
    size_t length;
    void (PrinterDecoder::*run)(std::string_view bytes);
  };

 private:
  void feedByte(uint8_t b);
  void text(uint8_t b);
  // Ends the command being collected when it is complete or can no longer
  // be one the printer knows.
  void continueCommand(uint8_t b);
  void addGlyph(Glyph glyph);
  void addUnknown(uint8_t b);
  void endLine();

  void initialise(std::string_view);
  void align(std::string_view bytes);
  void setLineSpacing(std::string_view bytes);
  void setMode(std::string_view bytes);
  void cutPaper(std::string_view);
  void selectCodeTable(std::string_view bytes);
  void setReverse(std::string_view bytes);
  void ignore(std::string_view);
  void requestStatus(std::string_view bytes);
  void clearBuffers(std::string_view);

  static const Command kCommands[];

  PrinterListener& listener_;
  std::string command_;  // bytes of the command being collected
  PrintedLine line_;     // characters not yet printed
  GlyphStyle style_;
  Alignment alignment_ = Alignment::kLeft;
  uint8_t lineSpacing_ = kDefaultLineSpacing;
  uint8_t codeTable_ = 0;

  static constexpr uint8_t kDefaultLineSpacing = 30;
};

}  // namespace fr
