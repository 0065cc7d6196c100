// An answer's JSON form shown to people: "request: code text", then its
// fields as indented "name: value" lines, and a sentence when the answer
// dropped the open document.
#pragma once

#include <string>
#include <string_view>

#include "tools/host/answer_json.h"

namespace fr::host {

// document names the open document for that sentence ("receipt" for an
// item); empty: the document the answered command closes, or "document".
std::string answerText(const Json& answer, std::string_view document = {});

// "name: value" lines of an object, nested objects and lists indented by two
// spaces more; a list of scalars on one line, joined by commas ("-" when
// empty); null as "-".
std::string fieldLines(const Json& object, int indent);

}  // namespace fr::host
