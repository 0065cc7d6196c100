# Cross build for the register's board: 32-bit ARM, hard-float, Debian's
# arm-linux-gnueabihf toolchain and its multiarch sysroot. Binaries built with it
# run here under qemu-arm, which CTest uses as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(FISCAL_ARMHF_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${FISCAL_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FISCAL_ARMHF_TRIPLE}-g++)

# Debian's cross compilers know their target headers and libraries under
# /usr/arm-linux-gnueabihf without --sysroot (CMAKE_SYSROOT would hide them);
# find_* calls look there for target files and on this machine for programs.
set(FISCAL_ARMHF_SYSROOT /usr/${FISCAL_ARMHF_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${FISCAL_ARMHF_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-user loads the target's dynamic loader and libraries from the sysroot.
find_program(FISCAL_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FISCAL_QEMU_ARM} -L ${FISCAL_ARMHF_SYSROOT})

# The Debian architecture of the board's packages (packaging/CMakeLists.txt).
set(FISCAL_DEB_ARCHITECTURE armhf)
