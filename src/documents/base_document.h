// What every fiscal document has: its type, snapshots of the device's model
// and registration records taken when it is made, shift number, date and
// time, fiscal sign and cashier; and the virtual operations through which the
// workers and the archive drive a document without knowing its class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/model_data.h"
#include "config/reg_data.h"
#include "tables/cashier.h"

namespace fr {

class BaseWorkDocument;

class BaseDocument {
 public:
  virtual ~BaseDocument() = default;

  // Type in the document set, a fiscal sign, and a valid cashier entry.
  virtual bool isComplete() const;
  // A new document of the same class holding a copy of this one.
  virtual std::unique_ptr<BaseWorkDocument> clone() const = 0;
  // Recomputes the fiscal sign and compares it with the stored one.
  virtual bool checkSign(std::string_view key, std::string_view serial) const = 0;
  // Computes the fiscal sign; false when an identity check fails.
  virtual bool sign(std::string_view key, std::string_view serial) = 0;
  // The printed title (CP866).
  virtual std::string title() const = 0;
  // Printer bytes of the block printed when the document is opened:
  // registration header, title, cashier line.
  virtual std::string printOpening() const;
  // Printer bytes of the block printed after the document is stored.
  virtual std::string printClosing(bool cut) const;
  // Copies this document's content into other when it has the same type;
  // other is returned (null for null, untouched for another type).
  virtual BaseWorkDocument* copyTo(BaseDocument* other) const;

  uint8_t type() const { return type_; }
  const ModelData& modelData() const { return modelData_; }
  const RegData& regData() const { return regData_; }
  RegData& mutableRegData() { return regData_; }
  uint16_t shiftNumber() const { return shiftNumber_; }
  void setShiftNumber(uint16_t v) { shiftNumber_ = v; }
  uint32_t dateTime() const { return dateTime_; }
  void setDateTime(uint32_t v) { dateTime_ = v; }
  uint32_t fiscalSign() const { return fiscalSign_; }
  void setFiscalSign(uint32_t v) { fiscalSign_ = v; }
  const Cashier& cashier() const { return cashier_; }
  void setCashier(const Cashier& c) { cashier_ = c; }

 protected:
  // Copies the records given; a missing one is replaced by a fresh default.
  BaseDocument(uint8_t type, const ModelData* modelData, const RegData* regData);

  // Pieces of the opening block, rendered without cut.
  std::string titleLine() const;
  std::string cashierLine() const;
  // The cashier line's text, which the short list forms print too.
  std::string cashierLineText() const;
  // Pieces of the closing block: the date line's text, and the fiscal sign
  // line (zero-padded to ten digits) rendered with the caller's cut.
  std::string dateLineText() const;
  std::string signLine(bool cut) const;

  uint8_t type_;
  ModelData modelData_;
  RegData regData_;
  uint16_t shiftNumber_ = 0;
  uint32_t dateTime_ = 0;
  uint32_t fiscalSign_ = 0;
  Cashier cashier_;
};

}  // namespace fr
