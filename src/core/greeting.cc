/*
 * Composes the start-up printouts as byte strings and sends each to the printer in a single print
 * call. The greeting reads the identity store, so the identity records must be loaded first; the
 * warning depends on no stored data.
 */
#include "core/greeting.h"

#include <string>
#include <vector>

#include "config/identity_store.h"
#include "config/settings.h"
#include "documents/registration_blocks.h"
#include "fiscal/format.h"
#include "printing/cp866.h"
#include "printing/render.h"
#include "printing/text_style.h"

namespace fr {
namespace {

constexpr uint8_t kLargeFont = 3;
constexpr uint8_t kGreetingFlags = TextStyle::kCentre | TextStyle::kBold;
constexpr uint8_t kWarningFlags = TextStyle::kCentre | TextStyle::kBold | TextStyle::kDoubleSize;

// The second line depends on the model record: a valid one gives its serial number, otherwise a
// notice that none is set.
std::vector<std::string> greetingLines(int64_t now) {
  const auto model = identityStore().modelData();
  return {
      model->nameText(),
      model->isValid() ? cp866("ЗН ") + model->serialText()
                       : cp866("НЕ УСТАНОВЛЕН ЗАВОДСКОЙ НОМЕР"),
      formatTime(static_cast<uint32_t>(now), "%d.%m.%Y %H:%M"),
  };
}

}  // namespace

void printGreeting(Board& board, PrinterLink& printer) {
  // Must precede the creation of the style below, which takes the default width; the file is read
  // afresh here.
  setDefaultPaperWidth(PrinterSettings::load(board).paperWidth);
  printer.ensureOpen();
  printer.reset();
  printer.status();

  const TextStyle style = TextStyle::of(kLargeFont, kGreetingFlags);
  const std::vector<std::string> lines = greetingLines(board.now());
  const auto reg = identityStore().regData();
  std::string bytes;
  if (reg->isValid()) {
    // No cut after the greeting lines, because the registration blocks continue on the same strip.
    bytes = renderLines(style, lines, false) + registrationHeader(*reg) +
            registrationFooter(*reg, true);
  } else {
    bytes = renderLines(style, lines, true);
  }
  printer.print(bytes, true);
}

// Opens the printer itself, since its text asks the user to wait for the greeting, which comes
// later. It leaves the default paper width as it stands.
void printCounterStoreWarning(PrinterLink& printer) {
  printer.ensureOpen();
  printer.reset();
  // The register's own wording, line for line.
  const std::vector<std::string> lines = {
      cp866("ВНИМАНИЕ!"),  cp866("ИДЕТ ФОРМИРОВАНИЕ ВНУТРЕННЕГО"), cp866("ИДЕТ ФОРМИРОВАНИЕ"),
      cp866("ХРАНИЛИЩА!"), cp866("НЕ ВЫКЛЮЧАЙТЕ АППАРАТ"),         cp866("ДО ПЕЧАТИ ПРИВЕТСТВИЯ!"),
  };
  printer.print(renderLines(TextStyle::of(kLargeFont, kWarningFlags), lines, true), true);
}

}  // namespace fr
