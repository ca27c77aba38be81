# RUNLATCH.EXE built beside the Linux program, and its tests in DOSBox run
# in the same ctest run. Included once from the top CMakeLists.txt.
option(RUNLATCH_CROSS_TESTS "Build the other hosts' programs and test them in their emulators" ON)
if(NOT RUNLATCH_TESTS OR NOT RUNLATCH_CROSS_TESTS OR NOT RUNLATCH_HOST STREQUAL "posix")
  return()
endif()

# The tools of the DOS build and of its tests, each with its Debian package.
set(runlatch_dos_missing)
foreach(tool_and_package
    "clang++|clang" "ld.lld|lld" "llvm-ar|llvm" "objcopy|binutils" "objdump|binutils" "nasm|nasm" "dosbox|dosbox"
    "faketime|faketime")
  string(REPLACE "|" ";" pair "${tool_and_package}")
  list(GET pair 0 tool)
  list(GET pair 1 package)
  string(MAKE_C_IDENTIFIER "RUNLATCH_DOS_TOOL_${tool}" variable)
  find_program(${variable} ${tool})
  if(NOT ${variable})
    list(APPEND runlatch_dos_missing ${package})
  endif()
endforeach()
# clang -m16 takes the C++ and C headers from the i386 packages
# (declarations only; nothing of their libraries is linked).
if(RUNLATCH_DOS_TOOL_clang__)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/runlatch_dos_headers.cpp)
  file(WRITE ${probe} "#include <string>\n#include <cstdint>\n")
  execute_process(COMMAND ${RUNLATCH_DOS_TOOL_clang__} -std=c++17 -m16 -march=i386 -fsyntax-only ${probe}
    RESULT_VARIABLE headers_result OUTPUT_QUIET ERROR_QUIET)
  if(NOT headers_result EQUAL 0)
    list(APPEND runlatch_dos_missing lib32stdc++-12-dev libc6-dev-i386)
  endif()
endif()
if(runlatch_dos_missing)
  list(REMOVE_DUPLICATES runlatch_dos_missing)
  string(REPLACE ";" " " runlatch_dos_missing "${runlatch_dos_missing}")
  message(FATAL_ERROR
    "The DOS build and its tests need: ${runlatch_dos_missing}.\n"
    "Install them (apt-get install ${runlatch_dos_missing}) or configure with "
    "-DRUNLATCH_CROSS_TESTS=OFF.")
endif()

include(ExternalProject)
set(runlatch_dos_binary_dir ${CMAKE_BINARY_DIR}/dos)
ExternalProject_Add(runlatch_dos_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${runlatch_dos_binary_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-toolchain.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DRUNLATCH_TESTS=OFF
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${runlatch_dos_binary_dir}/RUNLATCH.EXE)
