/*
 * Holds a tree of values and prints it either as compact JSON or as indented text. A scalar keeps
 * its printed form as a string from the moment it is made, so both outputs copy it and only JSON
 * adds quotes and escapes. Objects use fields_ and lists use items_, both in insertion order. Both
 * printers recurse into nested values.
 */
#include "tools/host/value.h"

#include <cstdio>

namespace fr::host {
namespace {

void appendJsonString(std::string* out, const std::string& s) {
  out->push_back('"');
  for (char c : s) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          *out += buf;
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

void appendJson(std::string* out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText:
      appendJsonString(out, v.scalar());
      return;
    // Written without quotes, which is valid because the factories store only decimal integers,
    // "true" or "false" for these kinds.
    case Value::Kind::kNumber:
    case Value::Kind::kBool:
      *out += v.scalar();
      return;
    case Value::Kind::kObject: {
      out->push_back('{');
      for (size_t i = 0; i < v.fields().size(); ++i) {
        if (i > 0) out->push_back(',');
        appendJsonString(out, v.fields()[i].name);
        out->push_back(':');
        appendJson(out, v.fields()[i].value);
      }
      out->push_back('}');
      return;
    }
    case Value::Kind::kList: {
      out->push_back('[');
      for (size_t i = 0; i < v.items().size(); ++i) {
        if (i > 0) out->push_back(',');
        appendJson(out, v.items()[i]);
      }
      out->push_back(']');
      return;
    }
  }
}

bool isScalar(const Value& v) {
  return v.kind() != Value::Kind::kObject && v.kind() != Value::Kind::kList;
}

// A list of scalars is shown on one line, joined by commas.
bool isFlatList(const Value& v) {
  if (v.kind() != Value::Kind::kList) return false;
  for (const Value& item : v.items()) {
    if (!isScalar(item)) return false;
  }
  // An empty list counts as flat, so as a field it is shown through joined instead of as a heading
  // with nothing below.
  return true;
}

// An empty list shows as "-".
std::string joined(const Value& list) {
  if (list.items().empty()) return "-";
  std::string s;
  for (const Value& item : list.items()) {
    if (!s.empty()) s += ", ";
    s += item.scalar();
  }
  return s;
}

}  // namespace

Value::Value(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

Value Value::text(std::string s) {
  return Value(Kind::kText, std::move(s));
}

Value Value::number(int64_t n) {
  return Value(Kind::kNumber, std::to_string(n));
}

Value Value::number(uint64_t n) {
  return Value(Kind::kNumber, std::to_string(n));
}

Value Value::boolean(bool b) {
  return Value(Kind::kBool, b ? "true" : "false");
}

Value Value::object() {
  return Value(Kind::kObject, {});
}

Value Value::list() {
  return Value(Kind::kList, {});
}

// Returns this object so that calls can be chained. Names are not checked for duplicates: json
// writes every field, while find sees the first.
Value& Value::add(std::string name, Value v) {
  fields_.push_back(Field{std::move(name), std::move(v)});
  return *this;
}

Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return *this;
}

// The pointer refers to a value inside this object and must not outlive it; nullptr means no such
// field.
const Value* Value::find(const std::string& name) const {
  for (const Field& f : fields_) {
    if (f.name == name) return &f.value;
  }
  return nullptr;
}

std::string Value::json() const {
  std::string out;
  appendJson(&out, *this);
  return out;
}

// The kind decides the layout: a list gives one dash entry per item, anything else prints its
// fields. A scalar has no fields, so called on its own it gives an empty text.
std::string Value::textLines(int indent) const {
  const std::string pad(static_cast<size_t>(indent), ' ');
  std::string out;
  if (kind_ == Kind::kList) {
    for (const Value& item : items_) {
      // A nested item is rendered two columns deeper, the width of the dash and space that will
      // stand before it.
      std::string inner = isScalar(item) ? std::string() : item.textLines(indent + 2);
      if (isScalar(item)) {
        out += pad + "- " + item.scalar() + "\n";
      } else if (inner.empty()) {
        out += pad + "-\n";
      } else {
        // The item's first line follows the dash; the rest keep its column.
        out += pad + "- " + inner.substr(static_cast<size_t>(indent) + 2);
      }
    }
    return out;
  }
  for (const Field& f : fields_) {
    if (isScalar(f.value)) {
      out += pad + f.name + ": " + f.value.scalar() + "\n";
    } else if (isFlatList(f.value)) {
      out += pad + f.name + ": " + joined(f.value) + "\n";
    } else {
      // Objects and lists with nested items go below their name, two columns further in.
      out += pad + f.name + ":\n" + f.value.textLines(indent + 2);
    }
  }
  return out;
}

}  // namespace fr::host
