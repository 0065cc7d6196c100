// Documents opened, filled and closed the way the documents worker does it,
// ready for the archive: made with the device's current identity records
// and testCashier(), from the device status as the worker would find it.
// noteStored moves the status on after a store as the worker does, so that
// the next document takes the next shift, receipt number and drawer cash.
// Receipts need the section table (initSectionTable). A document that a
// step refuses comes back null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "documents/base_work_document.h"
#include "documents/receipt_doc.h"
#include "tests/support/sealed_identity.h"

namespace fr::testing {

struct ReceiptItem {
  int64_t price = 0;  // kopecks, quantity 1
  uint8_t tax = 1;    // tax rate number
  uint8_t section = 1;
  size_t nameLength = 4;
};

class DocumentMaker {
 public:
  explicit DocumentMaker(const SealedIdentity& id) : id_(id) {}

  // The date-time of the next document; each document moves it on by a
  // minute.
  void setTime(uint32_t t) { now_ = t; }
  uint32_t time() const { return now_; }

  // A registration with three texts, the first two tax rates of the
  // SealedIdentity record and the given registration number (digits).
  std::shared_ptr<BaseWorkDocument> registration(const std::string& number = "0000000001234567");
  std::shared_ptr<BaseWorkDocument> shiftOpen();
  std::shared_ptr<BaseWorkDocument> shiftClose();
  std::shared_ptr<BaseWorkDocument> cash(bool deposit, int64_t kopecks);
  std::shared_ptr<ReceiptDoc> receipt(uint8_t type, const std::vector<ReceiptItem>& items,
                                      int64_t cash, int64_t electronic = 0,
                                      const Cashier& cashier = testCashier());
  std::shared_ptr<BaseWorkDocument> archiveClose();

  // The status updates the worker makes after a store: shift number and
  // shift flag, receipts in the shift, drawer cash, last document.
  static void noteStored(const BaseWorkDocument& doc);

 private:
  uint32_t next() { return now_ += 60; }
  // prepareClose with the payload at the next time; whether it answered 0.
  bool close(BaseWorkDocument& doc, const std::string& payload);
  // A document of the type made, opened and closed with the payload.
  std::shared_ptr<BaseWorkDocument> closed(uint8_t type, const std::string& payload);

  const SealedIdentity& id_;
  uint32_t now_ = 1700086400;
};

// The element of a receipt item as the host sends it.
TlvTag receiptItemElement(const ReceiptItem& item);

}  // namespace fr::testing
