/*
 * Turns line events into single lines of hexadecimal for a trace. traceLine picks the layout by
 * event kind; whole frames go through frameLine, which cuts them into named parts with decoded
 * notes, while resend bytes and strays are printed as they are.
 */
#include "tools/host/frame_trace.h"

#include "fiscal/bytes.h"
#include "tools/host/answer_codes.h"
#include "tools/host/commands.h"
#include "tools/host/frame.h"
#include "tools/host/secrets.h"
#include "tools/host/units.h"

namespace fr::host {
namespace {

std::string part(const char* name, std::string_view bytes, const std::string& note) {
  std::string s = std::string(" | ") + name + " " + (bytes.empty() ? "-" : hexText(bytes));
  if (!note.empty()) s += " (" + note + ")";
  return s;
}

std::string frameLine(const LineEvent& e, bool request) {
  // Needs a whole frame with a body of at least one byte, which the assembler ensures for received
  // frames by rejecting a LEN of 0.
  std::string_view frame = e.bytes;
  std::string_view body = FrameAssembler::bodyOf(frame);
  std::string line = request ? ">> " : "<< ";
  line += hexText(frame.substr(0, 1));
  line += part("len", frame.substr(1, 2), std::to_string(body.size()));
  // A shorter body has no id or data, so the line then goes from the code straight to the CRC.
  std::string_view rest = body.size() >= 5 ? body.substr(5) : std::string_view();
  uint8_t first = byteAt(body, 0);
  if (request) {
    std::string_view name = commandName(first);
    line += part("cmd", body.substr(0, 1),
                 std::to_string(first) + (name.empty() ? "" : " " + std::string(name)));
  } else {
    line += part("code", body.substr(0, 1), answerCodeLine(e.command, first));
  }
  if (body.size() >= 5) {
    line += part("id", body.substr(1, 4), std::to_string(loadU32(body, 1)));
    auto secrets = request ? requestSecrets(first, rest) : answerSecrets(e.command, rest);
    // Built here and not with part, which would print the bytes unmasked.
    line += std::string(" | ") + (request ? "payload " : "data ") +
            (rest.empty() ? "-" : maskedHex(rest, secrets));
  }
  line += part("crc", frame.substr(frame.size() - 2), "");
  return line;
}

}  // namespace

std::string traceLine(const LineEvent& e) {
  switch (e.kind) {
    case LineEvent::Kind::kSentRequest:
      return frameLine(e, true);
    case LineEvent::Kind::kSentResend:
      return ">> " + hexText(e.bytes) + " (send the last answer again)";
    case LineEvent::Kind::kReceivedFrame:
      return frameLine(e, false);
    // Strays leave the switch for the return below it.
    case LineEvent::Kind::kReceivedStray:
      break;
  }
  return "<< stray " + hexText(e.bytes);
}

}  // namespace fr::host
