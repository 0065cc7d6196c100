// The answer-code table as one JSON document: docs/answer-codes.json is this
// document, so that a POS in any language reads the names, texts and the
// drop rule from a file instead of copying them.
#pragma once

#include "tools/host/answer_json.h"

namespace fr::host {

// {"answerCodes": [{"code", "name", "text", "dropsOpenDocumentAfter": [the
// commands], "commandTexts": [{"command", "text"}] where a command gives the
// code a text of its own}, ...]}
Json answerCodesJson();

}  // namespace fr::host
