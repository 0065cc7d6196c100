/*
 * Fills a model record and a registration record from the fixed constants and seals both with the
 * same key. The two shared getters hand out what documents are built with.
 */
#include "tests/support/sealed_identity.h"

#include "printing/cp866.h"
#include "tables/tax_rate.h"

namespace fr::testing {

SealedIdentity::SealedIdentity() : key(kKey) {
  model.setSerial(kSerial);
  model.setName(kModelName);
  model.seal(key);
  reg.setRegistrationNumber(kRegistrationNumber);
  reg.setTaxpayerNumber(kTaxpayerNumber);
  reg.setRegistrationText(0, "OOO ROMASHKA");
  reg.setRegistrationText(1, "MOSKVA, UL. LENINA, 1");
  reg.setRegistrationText(2, "MAGAZIN 7");
  reg.setRegistrationTime(kRegistrationTime);
  reg.setArchiveId(kArchiveId);
  // Kind 1 (included) 20.00 %, kind 2 (added) 10.00 %.
  reg.setTaxRate(0, TaxRate(0x4000 | 2000, cp866("НДС 20%")));
  reg.setTaxRate(1, TaxRate(0x8000 | 1000, cp866("НДС 10%")));
  // Sealed last, after the fields are set, and with the serial the model carries, which ties the
  // two records together.
  reg.seal(kSerial, key);
}

// Shares a copy, so later changes to model do not reach documents already holding it.
std::shared_ptr<const ModelData> SealedIdentity::sharedModel() const {
  return std::make_shared<const ModelData>(model);
}

std::shared_ptr<const RegData> SealedIdentity::sharedReg() const {
  return std::make_shared<const RegData>(reg);
}

Cashier testCashier() {
  Cashier c;
  c.number = 3;
  c.rights = 0x0003;
  c.password = 1234;
  c.name = cp866("Иванова");
  return c;
}

}  // namespace fr::testing
