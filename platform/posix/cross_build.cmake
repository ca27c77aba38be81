# The Linux program for arm64 built beside this machine's, and its tests
# (the core's and the Linux program's) run under qemu-aarch64 in the same
# ctest run, named arm64.*. Its package, runlatch_VERSION_arm64.deb, is
# part of the release. Included once from the top CMakeLists.txt.
if(NOT RUNLATCH_TESTS OR NOT RUNLATCH_CROSS_TESTS OR NOT RUNLATCH_HOST STREQUAL "posix"
   OR CMAKE_CROSSCOMPILING)
  return()
endif()

set(runlatch_arm64_missing)
find_program(RUNLATCH_AARCH64_CXX aarch64-linux-gnu-g++)
if(NOT RUNLATCH_AARCH64_CXX)
  list(APPEND runlatch_arm64_missing g++-aarch64-linux-gnu)
endif()
find_program(RUNLATCH_QEMU_AARCH64 qemu-aarch64)
if(NOT RUNLATCH_QEMU_AARCH64)
  list(APPEND runlatch_arm64_missing qemu-user)
endif()
set(RUNLATCH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
if(NOT EXISTS ${RUNLATCH_GOOGLETEST_SOURCE}/CMakeLists.txt)
  list(APPEND runlatch_arm64_missing googletest)
endif()
if(runlatch_arm64_missing)
  runlatch_leave_out("the Linux program's on arm64 (under qemu-aarch64)" ${runlatch_arm64_missing})
  return()
endif()

include(ExternalProject)
include(${PROJECT_SOURCE_DIR}/cmake/sub_build.cmake)
set(runlatch_arm64_build ${CMAKE_BINARY_DIR}/arm64)
# The shell and the tools that the arm64 program's tests start are this
# machine's: they take this build's pinned clock.
ExternalProject_Add(runlatch_arm64_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${runlatch_arm64_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake
             -DCMAKE_BUILD_TYPE=Release -DRUNLATCH_TESTS=ON -DRUNLATCH_ALL_TESTS=ON
             -DRUNLATCH_CROSS_TESTS=OFF
             -DRUNLATCH_GOOGLETEST_SOURCE=${RUNLATCH_GOOGLETEST_SOURCE}
             -DRUNLATCH_NATIVE_PINNED_CLOCK=${CMAKE_BINARY_DIR}/tests/posix/librunlatch_pinned_clock.so
             -DRUNLATCH_WERROR=${RUNLATCH_WERROR}
  ${runlatch_sub_build_options}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
if(GTest_FOUND)
  add_dependencies(runlatch_arm64_build runlatch_pinned_clock)
endif()

set(runlatch_arm64_tests ${CMAKE_BINARY_DIR}/arm64_tests.cmake)
file(WRITE ${runlatch_arm64_tests} "subdirs(\"${runlatch_arm64_build}\")\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${runlatch_arm64_tests})
