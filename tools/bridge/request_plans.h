// What the bridge sends for each request: the register commands a JSON body
// becomes. A plan is made in full before anything is sent, so a body that
// fails any check sends nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/bridge/body_input.h"
#include "tools/host/requests.h"

namespace fr::bridge {

struct Step {
  uint8_t command = 0;
  std::string payload;
  host::AnswerKind kind = host::AnswerKind::kNone;
  // The part of the body the step carries ("items[2]"), for messages.
  std::string origin;
};

// A document: its open command first, its close command last, elements in
// between. The close's answer is the document's outcome.
struct DocumentPlan {
  std::vector<Step> steps;
  const Step& close() const { return steps.back(); }
};

// Requests that make no document: reads and printed reports. Each step is
// sent whatever the one before answered only when independent is set.
struct QueryPlan {
  std::vector<Step> steps;
};

// The document requests. Each is false with *error (a message naming the
// field) when the body cannot be sent as it is.
bool receiptPlan(const Json& body, const host::Login& login, DocumentPlan* out, std::string* error);
bool shiftOpenPlan(const Json& body, const host::Login& login, DocumentPlan* out,
                   std::string* error);
bool shiftClosePlan(const Json& body, const host::Login& login, DocumentPlan* out,
                    std::string* error);
bool depositPlan(const Json& body, const host::Login& login, DocumentPlan* out, std::string* error);
bool withdrawalPlan(const Json& body, const host::Login& login, DocumentPlan* out,
                    std::string* error);

// Printed reports (177), copies (178) and the control tape (58).
bool reportPlan(const Json& body, const host::Login& login, QueryPlan* out, std::string* error);
bool copyPlan(const Json& body, const host::Login& login, QueryPlan* out, std::string* error);
bool controlTapePlan(const Json& body, const host::Login& login, QueryPlan* out,
                     std::string* error);

// Non-fiscal printing: text lines in their styles (195, the last one cut
// when asked), a feed of n lines (196 with the printer's feed command; no
// other raw bytes are sent), feed and cut (197).
inline constexpr size_t kMaxPrintedLines = 100;
inline constexpr size_t kMaxPrintedLine = 256;
bool printTextPlan(const Json& body, const host::Login& login, QueryPlan* out, std::string* error);
bool feedPlan(const Json& body, const host::Login& login, QueryPlan* out, std::string* error);
bool cutPlan(const Json& body, const host::Login& login, QueryPlan* out, std::string* error);

}  // namespace fr::bridge
