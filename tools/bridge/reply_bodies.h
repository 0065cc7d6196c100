// The bodies of the bridge's answers: the decoded fields of a successful
// successful answer, and the body of a refusal with the answer code's name.
#pragma once

#include <cstdint>
#include <string>

#include "tools/bridge/body_input.h"
#include "tools/host/frame.h"

namespace fr::bridge {

// The fields the host library decodes from the answer's data, as an object.
Json answerFields(uint8_t command, host::AnswerKind kind, const host::Answer& answer);

// A refusal: "name" (the code's stable name), "code", "text", the command it
// answered, the part of the body it concerned ("at", when given), and any
// fields its data carries (the missing element of 37), as the host
// library's JSON form of the answer has them.
Json refusalBody(uint8_t command, const host::Answer& answer, const std::string& at);

// The bridge's own failure: its name and a message.
Json failureBody(const std::string& name, const std::string& message);

}  // namespace fr::bridge
