// Reading request bodies: the JSON text, and the fields of its objects with
// the register's limits. Every failure is one message that names the field
// by its path ("items[1].price") and says what is wrong, so that a POS can
// mend its request; nothing reaches the register from a body that fails.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "fiscal/amount.h"
#include "tools/host/answer_json.h"

namespace fr::bridge {

// The host library's JSON: objects keep their fields in the order given.
using Json = host::Json;

// The body as JSON; an empty body is the empty object. False with *error
// (the byte position and what the parser expected) for malformed JSON.
bool parseBody(std::string_view body, Json* out, std::string* error);

// The fields of one object of a body.
class Fields {
 public:
  // False with *error when value is not an object, or holds a field that is
  // not in allowed.
  static bool open(const Json& value, std::string path,
                   std::initializer_list<std::string_view> allowed, Fields* out,
                   std::string* error);

  bool has(std::string_view name) const;
  // The object's own path ("items[1]"; empty for the body).
  const std::string& path() const { return path_; }
  // The path of a field, for messages and for the objects inside this one.
  std::string pathOf(std::string_view name) const;
  const Json& at(std::string_view name) const;

  // Each reader leaves *out alone when the field is absent, so the caller's
  // default holds; required ones fail then. All fail with *error set.

  // UTF-8 text made CP866 bytes, at most maxBytes of them and, when
  // nonEmpty, at least one.
  bool text(std::string_view name, size_t maxBytes, bool required, bool nonEmpty, std::string* out,
            std::string* error) const;
  // Money in kopecks: a decimal text with at most two fraction digits
  // ("12.50", "12"), or a whole JSON number of units.
  bool money(std::string_view name, bool required, int64_t* out, std::string* error) const;
  // A quantity with its fraction digits ("0.333"), or a whole JSON number.
  bool quantity(std::string_view name, Amount* out, std::string* error) const;
  // A whole number from min to max.
  bool number(std::string_view name, uint64_t min, uint64_t max, bool required, uint64_t* out,
              std::string* error) const;
  bool boolean(std::string_view name, bool* out, std::string* error) const;

  // A failure message about a field.
  bool fail(std::string_view name, const std::string& message, std::string* error) const;

 private:
  const Json* object_ = nullptr;
  std::string path_;
};

// The first character of UTF-8 text that CP866 cannot write, as "U+20AC";
// empty when the whole text converts. Malformed UTF-8 is named as such.
std::string firstUnwritable(std::string_view utf8);

}  // namespace fr::bridge
