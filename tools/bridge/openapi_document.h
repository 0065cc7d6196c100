// The OpenAPI document of the bridge's routes (docs/openapi.json), built into
// the program so that what it serves at /openapi.json is that file.
#pragma once

#include <string_view>

namespace fr::bridge {

std::string_view openapiDocument();

}  // namespace fr::bridge
