// What the register prints while it starts: the greeting that ends start-up,
// and the warning that the internal counter store is being built (which
// takes a while, and must not be interrupted by switching the register off).
// Both are printed with the status check; their results are not needed,
// since the printer bits of the device status already tell.
#pragma once

#include "board/board.h"
#include "printing/printer_link.h"

namespace fr {

// Makes the paper width of the printer settings the default width of new
// styles, opens and resets the printer, then prints the model name, the
// serial number (or that none is set) and the date and time of the board's
// clock, followed by the registration header and footer when the register
// holds a valid registration.
void printGreeting(Board& board, PrinterLink& printer);

// Opens and resets the printer and prints the warning, centred, bold and in
// double size, with a cut.
void printCounterStoreWarning(PrinterLink& printer);

}  // namespace fr
