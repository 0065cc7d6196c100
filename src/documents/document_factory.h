// Makes a document of a type code with the device's current identity records
// and the cashier who opens it.
#pragma once

#include <cstdint>
#include <memory>

#include "config/model_data.h"
#include "config/reg_data.h"
#include "documents/base_work_document.h"
#include "tables/cashier.h"

namespace fr {

// The document of type 1..7, or null for any other type. Either record may
// be absent (a fresh default then stands in). A fiscalization never takes
// the registration record: it builds its own.
std::shared_ptr<BaseWorkDocument> makeDocument(uint8_t type,
                                               const std::shared_ptr<const ModelData>& modelData,
                                               const std::shared_ptr<const RegData>& regData,
                                               const Cashier& cashier);

}  // namespace fr
