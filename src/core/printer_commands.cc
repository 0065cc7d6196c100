// The printer commands the host sends to the core worker: the printer's
// status (192), a styled text (195), raw printer bytes (196) and a feed and
// cut (197).
#include <string_view>

#include "core/core_worker.h"
#include "fiscal/bytes.h"
#include "printing/print_form.h"
#include "printing/text_style.h"

namespace fr {
namespace {

constexpr int kBadPayload = 22;

// Command 195: bytes 0..3 select the style, the rest is the text.
constexpr size_t kStyleBytes = 4;

// Bits of style byte 3 and the flags they give.
struct StyleBit {
  uint8_t bit;
  uint8_t flag;
};
constexpr StyleBit kStyleBits[] = {
    {0x01, TextStyle::kBold},
    {0x02, 0x10},  // kept in the style, no effect on paper
    {0x04, TextStyle::kReverse},
    {0x08, TextStyle::kDoubleSize},
};
constexpr uint8_t kCutBit = 0x10;

// The style of a command 195 payload of at least kStyleBytes bytes.
TextStyle styleOf(std::string_view payload) {
  TextStyle style;  // the default paper width
  style.setLineSpacing(byteAt(payload, 0) % 6);
  style.setFont(byteAt(payload, 2) & 3);
  uint8_t flags = TextStyle::kOrdinary;
  if (byteAt(payload, 1) == 1) flags |= TextStyle::kCentre;
  if (byteAt(payload, 1) == 2) flags |= TextStyle::kRight;
  for (const StyleBit& b : kStyleBits) {
    if (byteAt(payload, 3) & b.bit) flags |= b.flag;
  }
  style.setFlags(flags);
  return style;
}

}  // namespace

CoreApiResult CoreWorker::printerStatus(const CoreTransaction&) {
  return CoreApiResult(printer_.status());
}

CoreApiResult CoreWorker::printStyledText(const CoreTransaction& t) {
  const std::string& payload = t.payload();
  if (payload.size() < kStyleBytes) return CoreApiResult(kBadPayload);
  const bool cut = byteAt(payload, 3) & kCutBit;
  const PrintForm form(payload.substr(kStyleBytes), styleOf(payload));
  return CoreApiResult(printer_.print(form.render(cut), true));
}

CoreApiResult CoreWorker::printRawBytes(const CoreTransaction& t) {
  if (t.payload().empty()) return CoreApiResult(kBadPayload);
  return CoreApiResult(printer_.writeRaw(t.payload()));
}

CoreApiResult CoreWorker::feedAndCut(const CoreTransaction&) {
  return CoreApiResult(printer_.feedAndCut());
}

}  // namespace fr
