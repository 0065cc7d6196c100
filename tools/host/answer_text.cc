/*
 * Renders the JSON form of an answer as indented text for people to read. answerText writes the
 * head line and the notices, and leaves the decoded fields to fieldLines, which calls itself for
 * nested objects and listLines for lists that hold more than plain values.
 */
#include "tools/host/answer_text.h"

namespace fr::host {
namespace {

bool isScalar(const Json& v) {
  return !v.is_object() && !v.is_array();
}

// Strings are returned as they are, because dump() would put them in quotes.
std::string scalarText(const Json& v) {
  if (v.is_null()) return "-";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// An empty list counts as flat, so it ends up in joined() and shows as "-".
bool isFlatList(const Json& v) {
  if (!v.is_array()) return false;
  for (const Json& item : v) {
    if (!isScalar(item)) return false;
  }
  return true;
}

std::string joined(const Json& list) {
  if (list.empty()) return "-";
  std::string s;
  for (const Json& item : list) s += (s.empty() ? "" : ", ") + scalarText(item);
  return s;
}

std::string listLines(const Json& list, int indent) {
  const std::string pad(static_cast<size_t>(indent), ' ');
  std::string out;
  for (const Json& item : list) {
    if (isScalar(item)) {
      out += pad + "- " + scalarText(item) + "\n";
      continue;
    }
    // The inner text is indented by two more columns, the width of "- ". Cutting that indent off
    // its first line lets the dash take the place: at indent 2, {a: 1, b: 2} gives "  - a: 1",
    // then "    b: 2".
    std::string inner =
        item.is_object() ? fieldLines(item, indent + 2) : listLines(item, indent + 2);
    // The item's first line follows the dash; the rest keep its column.
    out += inner.empty() ? pad + "-\n" : pad + "- " + inner.substr(static_cast<size_t>(indent) + 2);
  }
  return out;
}

// The kind of document a close command closes, for the sentence.
std::string_view closedDocument(int command) {
  switch (command) {
    case 22:
      return "receipt";
    case 9:
      return "registration";
    case 163:
    case 165:
      return "cash document";
    // Also serves the element command, which can drop a document but does not tell its kind.
    default:
      return "document";
  }
}

}  // namespace

// Keeps the order in which the fields were added. An empty object gives an empty string, which
// listLines has to allow for.
std::string fieldLines(const Json& object, int indent) {
  const std::string pad(static_cast<size_t>(indent), ' ');
  std::string out;
  for (const auto& [name, value] : object.items()) {
    if (isScalar(value)) {
      out += pad + name + ": " + scalarText(value) + "\n";
    } else if (isFlatList(value)) {
      out += pad + name + ": " + joined(value) + "\n";
    } else if (value.is_array()) {
      out += pad + name + ":\n" + listLines(value, indent + 2);
    } else {
      out += pad + name + ":\n" + fieldLines(value, indent + 2);
    }
  }
  return out;
}

std::string answerText(const Json& d, std::string_view document) {
  // The object must hold "request", "code", "text" and "fields": reading a missing key of a const
  // object is undefined in this JSON library.
  std::string out = d["request"].get<std::string>() + ": " + std::to_string(d["code"].get<int>()) +
                    " " + d["text"].get<std::string>() + "\n";
  out += fieldLines(d["fields"], 2);
  if (d.contains("data")) out += "  data: " + d["data"].get<std::string>() + "\n";
  if (d.contains("documentDropped")) {
    // The caller's word for the document wins; the command is only asked when none was given.
    if (document.empty()) document = closedDocument(d["command"].get<int>());
    out += "  the open " + std::string(document) + " was dropped; open a new one\n";
  }
  if (d.contains("retried")) {
    out +=
        "  refused from the printer's state the register saw last; the printer is read "
        "again and the request sent once more\n";
  }
  if (d.contains("printerAfterClose")) {
    const Json& p = d["printerAfterClose"];
    // Without a document number the hint reads "copy N", with N left for the user to fill in.
    const std::string number = d["fields"].contains("docNumber")
                                   ? std::to_string(d["fields"]["docNumber"].get<int64_t>())
                                   : std::string("N");
    out += "  the printer answers " + std::to_string(p["code"].get<int>()) + " " +
           p["text"].get<std::string>() + " after the close: the " +
           std::string(closedDocument(d["command"].get<int>())) + " is stored, but its end may " +
           "be missing from the paper; print a copy (copy " + number +
           ") once the printer is back\n";
  }
  return out;
}

}  // namespace fr::host
