// Fiscal signs of each document class against values computed outside the
// code under test, with this script (Python 3):
//
//   import zlib, struct
//   key, serial = b"K3y-0f-th3-d3v1c", b"0000012345"
//   u16 = lambda v: struct.pack("<H", v); u32 = lambda v: struct.pack("<I", v)
//   reg = zlib.crc32(b"0000000001234567\0" + b"7712345678" + serial + key)
//   own = zlib.crc32(b"00000000020" + b"771234567890\0" + serial + key)
//   sign = lambda data: zlib.crc32(key + serial + data)
//   sign(u32(reg) + u16(4) + u32(15) + u32(1700003600) + b"150.00")  # deposit
//   sign(u32(reg) + u16(4) + u32(16) + u32(1700003600) + b"0.01")    # withdrawal
//   sign(u32(reg) + u16(5) + u32(15) + u32(1700003600))              # shift open
//   sign(u32(reg) + u32(15) + u16(5) + u32(1700003600))              # shift close
//   sign(u32(own) + u32(3) + u32(1700007200))                        # fiscalization
//   sign(u32(reg) + u32(20) + u32(1700010800))                       # archive close
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/status.h"
#include "documents/archive_close_doc.h"
#include "documents/cash_ctrl_document.h"
#include "documents/close_cycle_doc.h"
#include "documents/cycle_open_document.h"
#include "documents/document_factory.h"
#include "documents/fiscalization_document.h"
#include "printing/cp866.h"
#include "tables/tax_rate.h"
#include "tests/support/sealed_identity.h"
#include "tests/support/stored_document.h"

namespace fr {
namespace {

using testing::SealedIdentity;
using testing::testCashier;

std::unique_ptr<BaseWorkDocument> cash(const SealedIdentity& id, bool deposit, uint16_t shift,
                                       uint32_t time, int64_t raw) {
  auto doc = std::make_unique<CashCtrlDocument>(deposit, &id.model, &id.reg, testCashier());
  doc->setShiftNumber(shift);
  doc->setDateTime(time);
  doc->setAmount(Amount::kopecks(raw));
  return doc;
}

template <class Doc>
std::unique_ptr<BaseWorkDocument> shiftDoc(const SealedIdentity& id, uint16_t shift,
                                           uint32_t time) {
  auto doc = std::make_unique<Doc>(&id.model, &id.reg, testCashier());
  doc->setShiftNumber(shift);
  doc->setDateTime(time);
  return doc;
}

// Registers "00000000020" for taxpayer 771234567890 in shift 3.
std::unique_ptr<BaseWorkDocument> fiscalization(const SealedIdentity& id) {
  FrStatus::setShiftNumber(3);
  auto doc = std::make_unique<FiscalizationDocument>(&id.model, testCashier());
  std::string printed;
  EXPECT_EQ(doc->applyOpenData(""), 0);
  EXPECT_EQ(doc->addTag(TlvTag(11048, "A"), &printed), 0);
  EXPECT_EQ(doc->addTag(TlvTag(11187, "B"), &printed), 0);
  EXPECT_EQ(doc->addTag(TlvTag(11009, "C"), &printed), 0);
  EXPECT_EQ(doc->addTag(TaxRate(0x4000 | 2000, cp866("НДС 20%")).toTlv(0), &printed), 0);
  uint16_t missing = 0;
  EXPECT_EQ(doc->prepareClose(1700007200, id.key,
                              "771234567890" + std::string("00000000020\0\0\0\0\0", 16), &missing),
            0);
  return doc;
}

TEST(FiscalSign, EachClassSignsItsOwnFields) {
  FrStatus::reset();
  SealedIdentity id;
  struct Case {
    const char* what;
    std::function<std::unique_ptr<BaseWorkDocument>()> make;
    uint32_t docNumber;
    uint32_t sign;
  };
  const Case cases[] = {
      {"deposit", [&] { return cash(id, true, 4, 1700003600, 15000); }, 15, 832170645u},
      {"withdrawal", [&] { return cash(id, false, 4, 1700003600, 1); }, 16, 948303175u},
      {"shift open", [&] { return shiftDoc<CycleOpenDocument>(id, 5, 1700003600); }, 15,
       3962960529u},
      {"shift close", [&] { return shiftDoc<CloseCycleDoc>(id, 5, 1700003600); }, 15, 1929046343u},
      {"fiscalization", [&] { return fiscalization(id); }, 1, 4140796605u},
      {"fiscalization, another number", [&] { return fiscalization(id); }, 2, 4140796605u},
      {"archive close", [&] { return shiftDoc<ArchiveCloseDoc>(id, 5, 1700010800); }, 20,
       4215284226u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<BaseWorkDocument> doc = c.make();
    testing::SealedDocument sealed = testing::sealDocument(*doc, c.docNumber, 1, id.key);
    ASSERT_NE(sealed.result, 0);
    EXPECT_EQ(doc->fiscalSign(), c.sign);
    EXPECT_EQ(sealed.descriptor->fiscalSign(), c.sign);
    EXPECT_TRUE(doc->checkSign(id.key, id.model.serialText()));
  }
}

}  // namespace
}  // namespace fr
