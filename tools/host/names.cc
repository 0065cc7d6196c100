/*
 * Keeps four constant tables that pair a code with its text, and looks entries up in either
 * direction. The accessors lend spans over these tables, and nameOf, codeOf and namesList work on
 * whichever span they are given.
 */
#include "tools/host/names.h"

#include <string>

namespace fr::host {
namespace {

constexpr NamedCode kOperationTypes[] = {
    {0, "sale"}, {1, "purchase"}, {2, "sale-return"}, {3, "purchase-return"}};

constexpr NamedCode kDocumentTypes[] = {
    {1, "registration"}, {2, "shift-close"},     {3, "receipt"},    {4, "archive-close"},
    {5, "cash-deposit"}, {6, "cash-withdrawal"}, {7, "shift-open"},
};

constexpr NamedCode kTaxKinds[] = {{0, "none"}, {1, "included"}, {2, "added"}};

constexpr NamedCode kDiscountKinds[] = {{0, "sum"}, {1, "percent"}, {2, "none"}};

}  // namespace

std::span<const NamedCode> operationTypeNames() {
  return kOperationTypes;
}
std::span<const NamedCode> documentTypeNames() {
  return kDocumentTypes;
}
std::span<const NamedCode> taxKindNames() {
  return kTaxKinds;
}
std::span<const NamedCode> discountKindNames() {
  return kDiscountKinds;
}

std::string_view nameOf(std::span<const NamedCode> names, uint8_t code) {
  for (const NamedCode& n : names) {
    if (n.code == code) return n.name;
  }
  return std::string_view();
}

// The match is exact, case included. Zero is a real code (sale, none, sum), so an unknown name
// gives nullopt and callers must test for presence, not value.
std::optional<uint8_t> codeOf(std::span<const NamedCode> names, std::string_view name) {
  for (const NamedCode& n : names) {
    if (n.name == name) return n.code;
  }
  return std::nullopt;
}

std::string namesList(std::span<const NamedCode> names) {
  std::string s;
  for (const NamedCode& n : names) {
    if (!s.empty()) s += ", ";
    s += n.name;
  }
  return s;
}

}  // namespace fr::host
