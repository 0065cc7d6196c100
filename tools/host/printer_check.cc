#include "tools/host/printer_check.h"

#include "tools/host/answer_codes.h"
#include "tools/host/commands.h"

namespace fr::host {

bool isPrinterError(uint8_t code) {
  const AnswerCode* c = findAnswerCode(code);
  return c != nullptr && c->printerError;
}

CallResult readPrinter(HostClient& client) {
  return client.call(kPrinterStatus, {});
}

}  // namespace fr::host
