/*
 * Fills both records with fixed values and seals each after its fields are set. The model comes
 * first because the registration's seal takes its serial text.
 */
#include "tests/support/receipt_identity.h"

#include "printing/cp866.h"
#include "tables/tax_rate.h"

namespace fr::testing {

ReceiptIdentity::ReceiptIdentity() : key("0123456789ABCDEF") {
  model.setSerial("0012345678");
  model.seal(key);
  reg.setRegistrationNumber("0000000001234567");
  reg.setTaxpayerNumber("771234567890");
  reg.setRegistrationText(0, cp866("ООО РОМАШКА"));
  reg.setRegistrationText(1, cp866("МОСКВА"));
  reg.setRegistrationText(2, cp866("УЛ. ЛЕНИНА 1"));
  reg.setRegistrationTime(1600000000);
  // The low part is the rate in hundredths of a percent: 2000 is 20 %.
  reg.setTaxRate(0, TaxRate(0x4000 | 2000, cp866("НДС 20%")));
  reg.setTaxRate(1, TaxRate(0x8000 | 1000, cp866("НДС 10%")));
  reg.setTaxRate(2, TaxRate(0x0000, cp866("БЕЗ НДС")));
  reg.seal(model.serialText(), key);
}

}  // namespace fr::testing
