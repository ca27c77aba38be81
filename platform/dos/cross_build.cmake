# RUNLATCH.EXE built beside the Linux program, and its tests in DOSBox run
# in the same ctest run. Included once from the top CMakeLists.txt.
if(NOT RUNLATCH_TESTS OR NOT RUNLATCH_CROSS_TESTS OR NOT RUNLATCH_HOST STREQUAL "posix")
  return()
endif()

# The tools of the DOS build and of its tests, each with its Debian package.
set(runlatch_dos_missing)
runlatch_find_tools(RUNLATCH_DOS_TOOL runlatch_dos_missing
  "clang++|clang" "ld.lld|lld" "llvm-ar|llvm" "objcopy|binutils" "objdump|binutils" "nasm|nasm" "dosbox|dosbox")
# The sessions' date: faketime's library, preloaded into DOSBox.
find_library(RUNLATCH_LIBFAKETIME NAMES libfaketime.so.1 PATH_SUFFIXES faketime)
if(NOT RUNLATCH_LIBFAKETIME)
  list(APPEND runlatch_dos_missing libfaketime)
endif()
if(RUNLATCH_DOS_TOOL_clang__)
  runlatch_check_m16_headers(${RUNLATCH_DOS_TOOL_clang__} headers_missing)
  list(APPEND runlatch_dos_missing ${headers_missing})
endif()
# The test program that runs the DOSBox sessions is a GoogleTest program of
# this machine.
if(NOT GTest_FOUND)
  list(APPEND runlatch_dos_missing libgtest-dev)
endif()
if(runlatch_dos_missing)
  runlatch_leave_out("the DOS host's (RUNLATCH.EXE in DOSBox)" ${runlatch_dos_missing})
  return()
endif()

include(ExternalProject)
include(${PROJECT_SOURCE_DIR}/cmake/sub_build.cmake)
set(runlatch_dos_binary_dir ${CMAKE_BINARY_DIR}/dos)
ExternalProject_Add(runlatch_dos_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${runlatch_dos_binary_dir}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-toolchain.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DRUNLATCH_TESTS=OFF
    -DRUNLATCH_WERROR=${RUNLATCH_WERROR}
  ${runlatch_sub_build_options}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${runlatch_dos_binary_dir}/RUNLATCH.EXE)
