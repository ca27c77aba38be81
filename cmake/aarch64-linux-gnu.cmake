# Cross-building the Linux program for arm64 (aarch64) with Debian's
# cross compiler (package g++-aarch64-linux-gnu). The tests built so run
# under qemu-aarch64 (package qemu-user), which finds the arm64 C library
# and loader under /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(aarch64_triplet aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${aarch64_triplet}-g++)
find_program(CMAKE_C_COMPILER NAMES ${aarch64_triplet}-gcc)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${aarch64_triplet}-g++ not found: install the Debian package g++-aarch64-linux-gnu")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${aarch64_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests' programs, and the tests' discovery, run under the emulator
# within a wall-clock limit. No binfmt_misc is needed: a program the tests
# start is put under the emulator by the tests' harness.
find_program(RUNLATCH_QEMU_AARCH64 qemu-aarch64)
if(RUNLATCH_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${CMAKE_CURRENT_LIST_DIR}/emulated.sh;300;${RUNLATCH_QEMU_AARCH64};-L;/usr/${aarch64_triplet}")
endif()
