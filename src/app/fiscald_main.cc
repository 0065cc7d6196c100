// fiscald: the register's control program on its own board.
#include "app/run_register.h"
#include "board/linux_board.h"

int main(int argc, char** argv) {
  fr::LinuxBoard board;
  return fr::runRegister(board, argc, argv);
}
