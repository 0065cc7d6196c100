// Device identity records for receipt tests: a model record and a
// registration record sealed with one device key, the registration holding
// three tax rates of different kinds (20 % included, 10 % added, no tax).
#pragma once

#include <string>

#include "config/model_data.h"
#include "config/reg_data.h"

namespace fr::testing {

struct ReceiptIdentity {
  ReceiptIdentity();

  std::string key;
  ModelData model;
  RegData reg;
};

}  // namespace fr::testing
