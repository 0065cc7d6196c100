#include "tools/bridge/register_line.h"

#include <sys/stat.h>

#include "tools/host/serial_line.h"

namespace fr::bridge {

host::HostLine* RegisterLine::get(std::string* error) {
  if (line_) return line_.get();
  struct stat st;
  bool directory = ::stat(spec_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  line_ = host::SerialLine::open(directory ? spec_ + "/host" : spec_, error);
  return line_.get();
}

}  // namespace fr::bridge
