/*
 * Builds the command lists that take a register from its serial number through registration and
 * shifts to the archive close; nothing is sent here. Each step carries a flag, derived from its
 * command code, that says whether its success stores a document. With that flag a caller can turn
 * a close's answer into the document it stored. The same generator state gives the same shift, so
 * a run can be repeated.
 */
#include "tests/support/register_workload.h"

#include "documents/document_type.h"
#include "fiscal/bytes.h"
#include "tests/support/register_fixture.h"

namespace fr::testing {
namespace {

const std::vector<Item> kItems = {
    {"МОЛОКО", 12000, Amount(1000, 1000), 1, 2},
    {"ХЛЕБ", 5000, Amount(1000, 2000), 2},
    {"СЫР", 30000, Amount(1000, 1000), 3, 3},
    {"ЧАЙ", 8000, Amount(1000, 1000), 1, 2, 0, 500},
};

std::string admin() {
  return RegisterFixture::admin();
}

// The document type a closing command stores.
uint8_t storedType(uint8_t code) {
  // A new closing command needs a case here: step() takes 0 to mean that nothing is stored.
  switch (code) {
    case 9:
      return kFiscalizationDoc;
    case 18:
      return kShiftOpenDoc;
    case 20:
      return kShiftCloseDoc;
    case 22:
      return kReceiptDoc;
    case 25:
      return kArchiveCloseDoc;
    case 163:
      return kCashDepositDoc;
    case 165:
      return kCashWithdrawalDoc;
  }
  return 0;
}

WorkStep step(uint8_t code, std::string payload = "") {
  return WorkStep{code, std::move(payload), storedType(code) != 0};
}

}  // namespace

std::vector<WorkStep> firstSteps() {
  std::vector<WorkStep> steps = {step(63, admin() + RegisterFixture::kSerial), step(8, admin())};
  const Registration registration;
  for (const TlvTag& element : registration.elements()) {
    steps.push_back(step(7, element.serialize()));
  }
  steps.push_back(step(9, registration.closeData()));
  return steps;
}

std::vector<WorkStep> shiftSteps(std::mt19937& rng) {
  std::vector<WorkStep> steps = {step(17, admin()), step(18), step(162, admin()),
                                 step(163, le64(500000))};
  std::uniform_int_distribution<size_t> item(0, kItems.size() - 1);
  std::uniform_int_distribution<int> count(1, 3);
  for (uint8_t type = 0; type < 4; ++type) {
    steps.push_back(step(21, admin() + static_cast<char>(type)));
    if (rng() % 2) {
      // One item paid by card, exactly.
      steps.push_back(step(7, kItems[0].element().serialize()));
      // Exact because this item has quantity 1.000, no discount and an included tax: 12000
      // kopecks.
      steps.push_back(step(22, payments(0, kItems[0].price)));
      continue;
    }
    for (int i = count(rng); i > 0; --i) {
      steps.push_back(step(7, kItems[item(rng)].element().serialize()));
    }
    // In cash: more than the receipt costs for the money-in types (sale and
    // purchase return) to give change, the total (0, 0) for the others.
    const bool moneyIn = type == 0 || type == 3;
    // Three of the dearest item cost 3 * 30000 = 90000 kopecks, so 200000 in cash covers every
    // draw.
    steps.push_back(step(22, moneyIn ? payments(200000, 0) : payments(0, 0)));
  }
  steps.push_back(step(164, admin()));
  steps.push_back(step(165, le64(1000)));
  steps.push_back(step(19, admin()));
  steps.push_back(step(20));
  return steps;
}

std::vector<WorkStep> archiveCloseSteps() {
  return {step(24, admin()), step(25)};
}

bool seenDocument(const WorkStep& step, const std::string& answerData, SeenDocument* out) {
  // Number, fiscal sign and date-time take 4 bytes each. On false, out stays untouched. The answer
  // code is not passed in, so the caller checks it for 0 first.
  if (!step.storesDocument || answerData.size() < 12) return false;
  out->number = loadU32(answerData, 0);
  out->fiscalSign = loadU32(answerData, 4);
  out->type = storedType(step.code);
  return true;
}

}  // namespace fr::testing
