// A named command written as one JSON object, the form of a batch line:
//
//   {"command": "item", "name": "ХЛЕБ", "price": "12.50", "qty": 2, "tax": 1}
//   {"command": "cash-in", "words": ["100.00"], "ref": 17}
//
// "command" is the command's path as on the command line; "words" its
// words; every other key but "ref" is one of its options (or "cashier" and
// "password"), with a text or a number as its value, true for a flag, and a
// list for an option given more than once. "ref" is the caller's own, for
// matching answers to requests; the reader leaves it alone.
#pragma once

#include <string>

#include "tools/host/answer_json.h"
#include "tools/host/plans.h"

namespace fr::host {

// False with *error when the object does not have that form.
bool commandInputFromJson(const Json& request, CommandInput* out, std::string* error);

}  // namespace fr::host
