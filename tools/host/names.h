// Names of the small numbered kinds a host meets: receipt operation types,
// document types, tax kinds, discount kinds. The same names serve the
// command line (by name to number) and the answers (number to name).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fr::host {

struct NamedCode {
  uint8_t code;
  std::string_view name;
};

// sale, purchase, sale-return, purchase-return.
std::span<const NamedCode> operationTypeNames();
// registration, shift-close, receipt, archive-close, cash-deposit,
// cash-withdrawal, shift-open.
std::span<const NamedCode> documentTypeNames();
// none, included, added.
std::span<const NamedCode> taxKindNames();
// sum, percent, none.
std::span<const NamedCode> discountKindNames();

// The name of a code, or an empty text.
std::string_view nameOf(std::span<const NamedCode> names, uint8_t code);
// The code of a name.
std::optional<uint8_t> codeOf(std::span<const NamedCode> names, std::string_view name);
// The names joined by ", ", for messages.
std::string namesList(std::span<const NamedCode> names);

}  // namespace fr::host
