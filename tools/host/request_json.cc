/*
 * Sorts the members of one JSON object into a CommandInput: the command text is cut into the path,
 * and the other members go by key and JSON type to the words, the flags or the options. Values
 * only become text here; whether an option exists or its value fits is left to makePlan. The
 * result is built aside and moved to *out at the end, so a refused request leaves *out as it was.
 */
#include "tools/host/request_json.h"

namespace fr::host {
namespace {

// A text or a number as the text the command line would carry: amounts
// given as numbers keep the digits they were written with.
bool valueText(const Json& v, std::string* out) {
  if (v.is_string()) {
    *out = v.get<std::string>();
  } else if (v.is_number()) {
    *out = v.dump();
  } else {
    return false;
  }
  return true;
}

// Runs of spaces make no empty words: " receipt  open" gives "receipt" and "open", and a text of
// spaces alone gives an empty path.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

bool commandInputFromJson(const Json& request, CommandInput* out, std::string* error) {
  if (!request.is_object()) {
    *error = "a request is a JSON object";
    return false;
  }
  auto command = request.find("command");
  if (command == request.end() || !command->is_string()) {
    *error = "a request needs \"command\", e.g. \"receipt open\"";
    return false;
  }
  CommandInput in;
  in.path = split(command->get<std::string>());
  for (const auto& [key, value] : request.items()) {
    if (key == "command" || key == "ref") continue;
    std::string text;
    if (key == "words") {
      if (!value.is_array()) {
        *error = "\"words\" is a list";
        return false;
      }
      for (const Json& w : value) {
        if (!valueText(w, &text)) {
          *error = "each of \"words\" is a text or a number";
          return false;
        }
        in.words.push_back(text);
      }
    } else if (value.is_boolean()) {
      // False adds nothing, so it means the same as leaving the key out.
      if (value.get<bool>()) in.flags.insert(key);
    } else if (value.is_array()) {
      // An empty list makes no entry in options at all, since the key is first created when a
      // value is pushed.
      for (const Json& v : value) {
        if (!valueText(v, &text)) {
          *error = "\"" + key + "\": each value is a text or a number";
          return false;
        }
        in.options[key].push_back(text);
      }
    } else if (valueText(value, &text)) {
      in.options[key].push_back(text);
    } else {
      *error = "\"" + key + "\": a text, a number, true or a list";
      return false;
    }
  }
  *out = std::move(in);
  return true;
}

}  // namespace fr::host
