// Pieces that several document classes share: the shift line under their
// opening block, and the cashier check with which every close begins.
#pragma once

#include <cstdint>
#include <string>

#include "documents/base_work_document.h"

namespace fr {

// prepareClose: a required item is missing or invalid; its tag goes out.
constexpr int kMissingItem = 37;

// "\nСМЕНА\t" and the shift number in decimal (CP866).
std::string shiftText(uint16_t shiftNumber);
// The shift text as one ordinary line, rendered without cut.
std::string shiftLine(uint16_t shiftNumber);

// 37 with 11021 when the document's cashier has no name, else 0.
int checkCashierName(const BaseWorkDocument& doc, uint16_t* missingTag);

}  // namespace fr
