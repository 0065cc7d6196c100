// A device identity that passes every seal check: a fixed 16-byte key, a
// model record sealed with it, and a registration record (three texts, two
// valid tax rates) sealed with the model's serial and the key. Documents
// made with it sign and seal.
#pragma once

#include <memory>
#include <string>

#include "config/model_data.h"
#include "config/reg_data.h"
#include "tables/cashier.h"

namespace fr::testing {

struct SealedIdentity {
  // Values the records are built from; fiscal sign expectations are computed
  // from them outside the code under test.
  static constexpr char kKey[] = "K3y-0f-th3-d3v1c";  // 16 bytes
  static constexpr char kSerial[] = "0000012345";
  static constexpr char kModelName[] = "FR-TEST";
  static constexpr char kRegistrationNumber[] = "0000000001234567";  // the whole field
  static constexpr char kTaxpayerNumber[] = "7712345678";            // two zero bytes follow
  static constexpr uint32_t kRegistrationTime = 1700000000;
  static constexpr uint32_t kArchiveId = 0x0A0B0C0D;

  SealedIdentity();

  std::shared_ptr<const ModelData> sharedModel() const;
  std::shared_ptr<const RegData> sharedReg() const;

  std::string key;
  ModelData model;
  RegData reg;
};

// A cashier that may log in (number 3, name "Иванова" in CP866).
Cashier testCashier();

}  // namespace fr::testing
