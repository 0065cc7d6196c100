/*
 * Turns a request body into checked values in three stages. The body's bytes are tested as UTF-8
 * and parsed into JSON, an object is opened against the names it may hold, and typed readers then
 * take its fields one at a time. A reader that refuses a value reports through a shared failure
 * helper, which puts the field's path before the message. Results are assigned as the last step
 * before success, so a failed read leaves the caller's value as it was. An opened object is held
 * by pointer, so the parsed JSON has to outlive it.
 */
#include "tools/bridge/body_input.h"

#include <cstdio>
#include <set>
#include <vector>

#include "printing/cp866.h"
#include "tools/host/units.h"

namespace fr::bridge {
namespace {

// The DOM builder of the JSON library, told not to throw, with the parser's
// message kept and a key given twice in one object refused (the library
// would keep the last one silently, and a body must mean one thing).
class BodyParser : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  // False turns the library's exceptions off; a failed parse shows up as sax_parse returning
  // false.
  explicit BodyParser(Json& out) : Base(out, false) {}

  // Every object that opens gets its own set of names, so nesting may repeat an outer name:
  // {"a":{"a":1}} passes, while {"a":1,"a":2} stops at the second key.
  bool start_object(std::size_t n) {
    keys_.emplace_back();
    return Base::start_object(n);
  }
  // Drops the inner object's names, so that the keys that follow are checked against the enclosing
  // object again.
  bool end_object() {
    keys_.pop_back();
    return Base::end_object();
  }
  // The parser reports a key only inside an object, after start_object, so there is a set at the
  // back. Returning false ends the parse.
  bool key(Json::string_t& k) {
    if (!keys_.back().insert(k).second) {
      message = "the field \"" + k + "\" is given twice in one object";
      return false;
    }
    return Base::key(k);
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // The library's text without its "[json.exception...] " tag.
    std::string what = ex.what();
    // The tag ends at the first "] ", and end + 2 skips those two characters; a text without a tag
    // is kept whole.
    size_t end = what.find("] ");
    message = end == std::string::npos ? what : what.substr(end + 2);
    return false;
  }

  // Stays empty unless key or parse_error refused something; parseBody then falls back to a
  // general wording.
  std::string message;

 private:
  // A stack with the innermost open object last; its depth follows start_object and end_object.
  std::vector<std::set<std::string>> keys_;
};

std::string inQuotes(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

// Signed, unsigned and floating numbers are separate types in the library, and all of them take
// the default branch.
const char* typeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a text";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

// How many digits follow the decimal point of a plain decimal text; -1 when
// the text is not digits, a point and digits.
int fractionDigitsOf(std::string_view s) {
  // Splits at the first point: "12.50" gives 2 and "12" gives 0. "12.", ".5" and "-1" give -1, and
  // so does "1.2.3", because its fraction "2.3" still holds a point.
  size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : s.substr(point + 1);
  // The test on point tells "12." from "12": both have an empty fraction, but only the first has a
  // point.
  if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return -1;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return -1;
    }
  }
  return static_cast<int>(fraction.size());
}

// The code point that starts s and its length in bytes; nullopt when s does
// not start with a well-formed UTF-8 sequence (RFC 3629: no overlong form,
// no surrogate, nothing past U+10FFFF).
std::optional<uint32_t> decodeUtf8(std::string_view s, size_t* size) {
  // Reads the first byte without a length check, so s must not be empty; both callers stop at the
  // end of their text.
  unsigned char lead = static_cast<unsigned char>(s[0]);
  // The leading one bits of the first byte give the length: 110 means two bytes, 1110 three, 11110
  // four. A continuation byte in this place gives 0 and is refused.
  size_t n = lead < 0x80         ? 1
             : (lead >> 5) == 6  ? 2
             : (lead >> 4) == 14 ? 3
             : (lead >> 3) == 30 ? 4
                                 : 0;
  if (n == 0 || n > s.size()) return std::nullopt;
  // Shifting the mask by n keeps the payload bits of the first byte, and each later byte adds six.
  // For E2 82 AC: 0xE2 & 0x0F is 2, then 0x82, then 0x20AC.
  uint32_t cp = n == 1 ? lead : lead & (0x7Fu >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by length, the least code point that needs that many bytes. C0 80 decodes to 0, which
  // is below 0x80, so it is refused as overlong.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  *size = n;
  return cp;
}

// Where s stops being well-formed UTF-8; npos when it all is.
size_t malformedUtf8At(std::string_view s) {
  // size is set only by a successful decode, which is also the only way to reach the step that
  // adds it.
  for (size_t at = 0, size = 0; at < s.size(); at += size) {
    if (!decodeUtf8(s.substr(at), &size)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool parseBody(std::string_view body, Json* out, std::string* error) {
  // Checked before the parser, whose message would quote the bad bytes.
  if (size_t bad = malformedUtf8At(body); bad != std::string_view::npos) {
    *error = "the body is not well-formed UTF-8 (byte " + std::to_string(bad) +
             "): send JSON text in UTF-8";
    return false;
  }
  // A blank body becomes an empty object, so a request without fields passes through Fields::open
  // like one that sent {}.
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    *out = Json::object();
    return true;
  }
  Json result;
  BodyParser parser(result);
  // The last argument makes the parse strict: anything but white space after the JSON value is an
  // error.
  if (!Json::sax_parse(body, &parser, nlohmann::detail::input_format_t::json, true)) {
    *error = "malformed JSON: " + (parser.message.empty() ? "not a JSON text" : parser.message);
    return false;
  }
  *out = std::move(result);
  return true;
}

bool Fields::open(const Json& value, std::string path,
                  std::initializer_list<std::string_view> allowed, Fields* out,
                  std::string* error) {
  std::string where = path.empty() ? "the body" : path;
  if (!value.is_object()) {
    *error = where + " must be an object, not " + typeName(value);
    return false;
  }
  // Refusing unknown names turns a misspelt optional field into an error, where it would otherwise
  // silently leave the default in place.
  for (const auto& [name, _] : value.items()) {
    bool known = false;
    for (std::string_view a : allowed) known = known || a == name;
    if (!known) {
      std::string list;
      for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
      *error = "unknown field " + inQuotes(name) + " in " + where +
               (list.empty() ? " (it takes no fields)" : " (it takes " + list + ")");
      return false;
    }
  }
  // Keeps the address and no copy, so value must live as long as the readers are used.
  out->object_ = &value;
  out->path_ = std::move(path);
  return true;
}

bool Fields::has(std::string_view name) const {
  return object_->contains(name);
}

std::string Fields::pathOf(std::string_view name) const {
  return path_.empty() ? std::string(name) : path_ + "." + std::string(name);
}

// Call it only after has() is true: for an absent name find gives the end iterator, which must not
// be dereferenced.
const Json& Fields::at(std::string_view name) const {
  return *object_->find(name);
}

// Returns false in every case, so that a reader can set the message and leave in one return
// statement.
bool Fields::fail(std::string_view name, const std::string& message, std::string* error) const {
  *error = pathOf(name) + ": " + message;
  return false;
}

bool Fields::text(std::string_view name, size_t maxBytes, bool required, bool nonEmpty,
                  std::string* out, std::string* error) const {
  // An absent optional field succeeds with *out untouched; an absent required one goes on to fail,
  // which makes the result false.
  if (!has(name)) return !required || fail(name, "missing", error);
  const Json& v = at(name);
  if (!v.is_string()) return fail(name, std::string("must be a text, not ") + typeName(v), error);
  std::string bytes;
  if (!toCp866(v.get_ref<const std::string&>(), &bytes)) {
    return fail(name, firstUnwritable(v.get_ref<const std::string&>()), error);
  }
  if (nonEmpty && bytes.empty()) return fail(name, "is empty", error);
  // Measured after conversion, where a character takes one byte: a six-letter Cyrillic word is 12
  // bytes in UTF-8 but counts as 6 here.
  if (bytes.size() > maxBytes) {
    return fail(name,
                "has " + std::to_string(bytes.size()) + " characters, more than the " +
                    std::to_string(maxBytes) + " the register takes",
                error);
  }
  *out = std::move(bytes);
  return true;
}

bool Fields::money(std::string_view name, bool required, int64_t* out, std::string* error) const {
  if (!has(name)) return !required || fail(name, "missing", error);
  const Json& v = at(name);
  if (v.is_number_unsigned()) {
    uint64_t units = v.get<uint64_t>();
    // Compared before the multiplication, which could otherwise overflow int64_t. Within the
    // limit, 12 becomes 1200 kopecks.
    if (units > static_cast<uint64_t>(INT64_MAX / 100)) return fail(name, "is too large", error);
    *out = static_cast<int64_t>(units) * 100;
    return true;
  }
  // Unsigned values have already returned above, so an integer that gets here was written with a
  // minus sign.
  if (v.is_number_integer()) return fail(name, "must not be below zero", error);
  if (v.is_number_float()) {
    return fail(name,
                "give the amount as a decimal text such as \"12.50\" (a JSON number with a "
                "fraction is not exact)",
                error);
  }
  if (!v.is_string())
    return fail(name, std::string("must be an amount, not ") + typeName(v), error);
  const std::string& s = v.get_ref<const std::string&>();
  // Counted before the conversion so that "12.505" is told about its three decimals. Signs, spaces
  // and exponents give -1 and never reach parseMoney.
  int digits = fractionDigitsOf(s);
  if (digits > 2) return fail(name, inQuotes(s) + " has more than two decimals", error);
  std::optional<int64_t> kopecks = digits < 0 ? std::nullopt : host::parseMoney(s);
  if (!kopecks) {
    return fail(name,
                inQuotes(s) + " is not an amount such as \"12.50\" (no sign, at most two decimals)",
                error);
  }
  *out = *kopecks;
  return true;
}

bool Fields::quantity(std::string_view name, Amount* out, std::string* error) const {
  if (!has(name)) return true;
  const Json& v = at(name);
  std::string s;
  // A whole number is turned into its decimal text, so 2 and "2" take the same path below.
  // Negative numbers and fractions end in the last branch.
  if (v.is_number_unsigned()) {
    s = std::to_string(v.get<uint64_t>());
  } else if (v.is_string()) {
    s = v.get<std::string>();
  } else {
    return fail(name, "give the quantity as a decimal text such as \"0.333\" or a whole number",
                error);
  }
  std::optional<Amount> q = fractionDigitsOf(s) < 0 ? std::nullopt : host::parseQuantity(s);
  if (!q) {
    return fail(name,
                inQuotes(s) + " is not a quantity such as \"2\" or \"0.333\" (at most " +
                    std::to_string(host::kMaxQuantityDigits) + " decimals)",
                error);
  }
  *out = *q;
  return true;
}

bool Fields::number(std::string_view name, uint64_t min, uint64_t max, bool required, uint64_t* out,
                    std::string* error) const {
  if (!has(name)) return !required || fail(name, "missing", error);
  const Json& v = at(name);
  // The type is tested first, so get is not asked to convert anything else; a quoted "5" is
  // refused, as is -1. Both limits are inclusive.
  if (!v.is_number_unsigned() || v.get<uint64_t>() < min || v.get<uint64_t>() > max) {
    return fail(name,
                "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max),
                error);
  }
  *out = v.get<uint64_t>();
  return true;
}

bool Fields::boolean(std::string_view name, bool* out, std::string* error) const {
  if (!has(name)) return true;
  const Json& v = at(name);
  // No conversion is made: 0, 1 and "true" are refused.
  if (!v.is_boolean())
    return fail(name, std::string("must be true or false, not ") + typeName(v), error);
  *out = v.get<bool>();
  return true;
}

// Converts one character at a time until one is refused. The count starts at 1 and runs over code
// points, while byte positions start at 0: for "a€" the message names character 2, U+20AC.
std::string firstUnwritable(std::string_view utf8) {
  size_t at = 0;
  for (size_t count = 1; at < utf8.size(); ++count) {
    size_t size = 0;
    std::optional<uint32_t> cp = decodeUtf8(utf8.substr(at), &size);
    if (!cp) return "is not well-formed UTF-8 (byte " + std::to_string(at) + ")";
    std::string ignored;
    if (!toCp866(utf8.substr(at, size), &ignored)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", *cp);
      return "character " + std::to_string(count) + " (" + code +
             ") is not in the register's code page CP866";
    }
    at += size;
  }
  return std::string();
}

}  // namespace fr::bridge
