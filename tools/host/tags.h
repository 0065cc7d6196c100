// TLV tag numbers a host sends in documents or reads back.
#pragma once

#include <cstdint>
#include <string_view>

namespace fr::host::tag {

// A receipt item and its elements.
inline constexpr uint16_t kItem = 11059;
inline constexpr uint16_t kItemName = 11030;
inline constexpr uint16_t kPrice = 11079;
inline constexpr uint16_t kQuantity = 11023;
inline constexpr uint16_t kUnit = 12108;
inline constexpr uint16_t kTaxNumber = 11199;
inline constexpr uint16_t kSectionNumber = 11301;
inline constexpr uint16_t kDiscountNumber = 11303;
inline constexpr uint16_t kDiscountSum = 11304;
inline constexpr uint16_t kCode = 11163;
inline constexpr uint16_t kExtraCode = 12000;
inline constexpr uint16_t kExtraText = 11029;

// A text line between items.
inline constexpr uint16_t kAttachmentText = 12120;
// The cashier's name on the open document.
inline constexpr uint16_t kCashierName = 11021;

// Registration data.
inline constexpr uint16_t kRegistrationNumber = 11037;
inline constexpr uint16_t kTaxpayerNumber = 11018;
inline constexpr uint16_t kRegistrationText1 = 11048;
inline constexpr uint16_t kRegistrationText2 = 11187;
inline constexpr uint16_t kRegistrationText3 = 11009;
inline constexpr uint16_t kRegistrationTime = 11012;
inline constexpr uint16_t kArchiveId = 11041;
// Tax rate n (1 to 5) is the structured element kTaxRateFirst + n - 1.
inline constexpr uint16_t kTaxRateFirst = 13105;
inline constexpr uint16_t kTaxRateLast = 13109;
inline constexpr uint16_t kTaxKind = 13102;
inline constexpr uint16_t kTaxRate = 13103;
inline constexpr uint16_t kTaxName = 13104;

// Close payload parts the register names when they are missing.
inline constexpr uint16_t kCashPayment = 11031;
inline constexpr uint16_t kElectronicPayment = 11081;

// Of the tags the register names in its answers (a missing element, a
// registration item): a short name, or an empty text.
std::string_view tagName(uint16_t tag);

}  // namespace fr::host::tag
