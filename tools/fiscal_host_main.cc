// fiscal-host: drives a register, or the simulated one, from the command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return fr::host::runHostTool(args, {std::cin, std::cout, std::cerr, isatty(2) == 1});
}
