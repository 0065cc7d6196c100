// The longest the core can take over one command, from the waits it makes
// itself: its poll of the queue and the queue's wake-up check, and the
// printer link's status queries and resets when the printer fails.
//
// The printer is what makes a command slow. A status query of a printer
// that does not answer takes PrinterLink::kSilentStatus; a checked print
// that fails takes PrinterLink::kFailedPrint (its query, then a reset). A
// printer that answers answers the first request, so a piece that prints
// well costs only the time its bytes take on the line (57600 baud on the
// board; no time on the simulator's line), which the worst case leaves out.
//
// So each printing command is counted in status queries that print
// nothing and in pieces that may fail: every printed piece whose failure
// the command does not examine (it prints on whatever the printer says),
// and the one whose failure ends the command. A test runs each command on
// a printer failing at each piece in turn and holds this table to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace fr {

struct CommandTime {
  // What adds failing pieces beyond the fixed ones.
  enum class Grows : uint8_t {
    kNo,
    // Each piece of the copied document (copyPieces) fails at worst.
    kWithCopiedDocument,
    // The control tape prints the shift's documents, every piece examined:
    // they add the time they take to print, which nothing here bounds.
    kWithTape,
  };

  uint8_t code;
  uint8_t reportKind;  // command 177: the report kind; 0 for any other command
  uint8_t statusQueries;
  uint8_t failingPieces;
  Grows grows;
};

// The commands that use the printer, by code (177 once for each kind).
// Every other command waits for no printer.
std::span<const CommandTime> commandTimes();

// The row of a command (for 177, of its report kind), or nullptr when the
// command uses no printer.
const CommandTime* findCommandTime(uint8_t code, uint8_t reportKind);

// What the core adds to any command it is handed: the queue's wake-up
// check and the core's poll, one tick each at worst.
std::chrono::milliseconds queueTicks();

// The worst case of a row in the core, with the copied document's pieces
// when it grows with them.
std::chrono::milliseconds worstCoreTime(const CommandTime& row, uint32_t copiedPieces = 0);

// The pieces a copy (178) of a document of this type prints; a receipt
// adds one for each of its items and stored text lines.
uint32_t copyPieces(uint8_t documentType, uint32_t itemsAndTexts = 0);
// The most pieces any copy prints: a receipt holding as many text lines as
// its size guard lets in (the smallest stored part there is).
uint32_t mostCopyPieces();

// Start-up before the host line opens: the greeting (a reset, a status
// query, a checked print) and, when the counter store must be built, the
// warning before it (a reset, a checked print), all with a silent printer.
std::chrono::milliseconds worstStartUp(bool buildsCounterStore);

}  // namespace fr
