/*
 * Learns the open document from the register's answers alone: a code that settles the matter is
 * taken first, then what the open, close, cancel or state command implies.
 */
#include "tools/host/open_document.h"

#include "tools/host/answer_codes.h"
#include "tools/host/commands.h"

namespace fr::host {
namespace {

constexpr uint8_t kNoDocumentOpen = 29;
constexpr uint8_t kDocumentAlreadyOpen = 28;

}  // namespace

void OpenDocument::note(uint8_t command, const Answer& a) {
  // Tested before the kind of command, so even a refused request can settle that nothing is open.
  if (a.code == kNoDocumentOpen || dropsOpenDocument(command, a.code)) {
    type_ = 0;
    return;
  }
  if (opensDocument(command)) {
    if (a.code == 0) type_ = documentTypeOfCommand(command);
    // Refused because one is open: which one, the answer does not say.
    if (a.code == kDocumentAlreadyOpen && type_ == 0) type_.reset();
    return;
  }
  if (a.code != 0) return;
  if (closesDocument(command) || command == kCancelDocument) type_ = 0;
  if (command == kDocumentState && !a.data.empty()) type_ = static_cast<uint8_t>(a.data[0]);
}

}  // namespace fr::host
