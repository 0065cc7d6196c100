// A fiscal document that is numbered, sealed and stored: the base of the six
// document classes. It adds the document number and the number of the
// registration in force, the open/element/close operations the documents
// worker drives, and sealing: signing, the stored body and the descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "documents/base_document.h"
#include "fiscal/tlv.h"
#include "records/doc_descriptor.h"

namespace fr {

class BaseWorkDocument : public BaseDocument {
 public:
  // Element tags of the base.
  static constexpr uint16_t kDocNumberTag = 11040;
  static constexpr uint16_t kRegDocNumberTag = 12117;
  static constexpr uint16_t kCashierNameTag = 11021;
  static constexpr uint16_t kDateTimeTag = 11012;
  static constexpr uint16_t kFiscalSignTag = 11077;
  static constexpr uint16_t kShiftNumberTag = 11038;
  // The stored cashier name is cut to this many bytes.
  static constexpr size_t kStoredNameSize = 256;
  static constexpr unsigned kMaxBodySize = 4096;

  // The base test, valid identity records, and for a work document type a
  // document number and a registration number.
  bool isComplete() const override;
  bool checkSign(std::string_view key, std::string_view serial) const override;
  // Checks both identity records' seals, then signs key ‖ serial ‖ signData().
  bool sign(std::string_view key, std::string_view serial) override;
  // Registration footer, date and document lines, fiscal sign line.
  std::string printClosing(bool cut) const override;
  BaseWorkDocument* copyTo(BaseDocument* other) const override;

  // Type in the work set and valid identity records: the archive refuses
  // anything else.
  virtual bool canStore() const;
  // The open command's data after the cashier header. Base: the current
  // shift number, and an optional cashier name (length byte, then the
  // name); 39 when fewer bytes follow than the length byte says.
  virtual int applyOpenData(std::string_view bytes);
  // One element sent while the document is open; printer bytes to print at
  // once go to *printOut. Base: 11021 sets the cashier name; others 34.
  virtual int addTag(const TlvTag& tag, std::string* printOut);
  // Completes the document from the close command; 0 when it can be stored,
  // 37 with *missingTag naming the first missing item, or a class's code.
  virtual int prepareClose(uint32_t now, std::string_view key, std::string_view payload,
                           uint16_t* missingTag) = 0;
  // Answer data of a successful close. Base: document number, fiscal sign,
  // date and time (12 bytes).
  virtual std::string closeAnswer() const;
  // Answer data of the state query. Base: the type code.
  virtual std::string stateAnswer() const;
  // Restores one element of a stored body; unknown tags are reported on
  // standard output and skipped.
  virtual void setStoredTag(const TlvTag& tag);
  virtual std::shared_ptr<DocDescriptor> makeDescriptor() const;
  // The type byte followed by the document's elements.
  virtual std::string storedBody() const;
  virtual unsigned maxBodySize() const;
  // The bytes the fiscal sign covers after the key and the serial.
  virtual std::string signData() const = 0;

  // Numbers, signs and serialises the document for the archive. Zero when it
  // is not complete (an identity check failed, so it has no sign) or its
  // body is longer than maxBodySize(); then nothing is produced.
  int seal(uint32_t docNumber, uint32_t regDocNumber, std::string_view key, uint64_t bodyOffset,
           std::shared_ptr<DocDescriptor>* descriptorOut, std::string* bodyOut);

  uint32_t docNumber() const { return docNumber_; }
  void setDocNumber(uint32_t v) { docNumber_ = v; }
  uint32_t regDocNumber() const { return regDocNumber_; }
  void setRegDocNumber(uint32_t v) { regDocNumber_ = v; }

 protected:
  using BaseDocument::BaseDocument;

  // fiscalSign over key ‖ serial ‖ signData().
  uint32_t computeSign(std::string_view key, std::string_view serial) const;
  // Appends the element's wire form (nothing for an invalid element).
  static void append(std::string* body, const TlvTag& element);

  uint32_t docNumber_ = 0;
  uint32_t regDocNumber_ = 0;
};

}  // namespace fr
