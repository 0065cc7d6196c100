// fiscal-host: drives a register, or the simulated one, from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "tools/host/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return fr::host::runHostTool(args, std::cout, std::cerr);
}
