// A small tree of named values: how the tool shows an answer, as indented
// "name: value" lines or as one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fr::host {

struct Field;

class Value {
 public:
  enum class Kind { kText, kNumber, kBool, kObject, kList };

  static Value text(std::string s);
  static Value number(int64_t v);
  static Value number(uint64_t v);
  static Value number(uint32_t v) { return number(static_cast<uint64_t>(v)); }
  static Value number(uint16_t v) { return number(static_cast<uint64_t>(v)); }
  static Value number(uint8_t v) { return number(static_cast<uint64_t>(v)); }
  static Value number(int v) { return number(static_cast<int64_t>(v)); }
  static Value boolean(bool b);
  static Value object();
  static Value list();

  Kind kind() const { return kind_; }
  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<Value>& items() const { return items_; }
  // Text, or a number's decimal digits.
  const std::string& scalar() const { return text_; }

  // Object: adds a field and returns the object.
  Value& add(std::string name, Value v);
  // List: appends an item and returns the list.
  Value& push(Value v);

  // The field of that name, or nullptr.
  const Value* find(const std::string& name) const;

  // One line of JSON.
  std::string json() const;
  // "name: value" lines, nested objects and lists indented by two spaces.
  std::string textLines(int indent = 0) const;

 private:
  Value(Kind kind, std::string text);

  Kind kind_ = Kind::kText;
  std::string text_;
  std::vector<Field> fields_;
  std::vector<Value> items_;
};

struct Field {
  std::string name;
  Value value;
};

}  // namespace fr::host
