# Cross-building for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix). The posix thread model is the one GoogleTest
# builds with; the win32 one lacks std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_triplet}-g++-posix)
find_program(CMAKE_C_COMPILER NAMES ${mingw_triplet}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_triplet}-windres)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${mingw_triplet}-g++-posix not found: install the Debian package g++-mingw-w64-x86-64-posix")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, a program needs no mingw DLL beside it: it imports
# KERNEL32 and msvcrt only.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
