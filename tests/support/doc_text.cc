#include "tests/support/doc_text.h"

#include <fstream>

namespace fr::testing {

// Only this file knows where the source tree is (FISCAL_SOURCE_DIR), so
// that every other object compiles the same in every clone.
std::string readDoc(const std::string& name) {
  std::ifstream in(std::string(FISCAL_SOURCE_DIR) + "/docs/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace fr::testing
