# The Windows host's tests in this build's test run: with the tests on in a
# build for this machine, runlatch.exe and its tests are cross-built into
# windows/ of the build folder, and ctest runs them under wine with the rest.
if(NOT RUNLATCH_HOST STREQUAL "posix" OR NOT RUNLATCH_TESTS)
  return()
endif()
option(RUNLATCH_CROSS_TESTS "Also build the other hosts and run their tests under their emulators" ON)
if(NOT RUNLATCH_CROSS_TESTS)
  return()
endif()

find_program(RUNLATCH_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(RUNLATCH_WINE wine)
find_program(RUNLATCH_WINESERVER wineserver)
set(runlatch_windows_missing)
if(NOT RUNLATCH_MINGW_CXX)
  list(APPEND runlatch_windows_missing g++-mingw-w64-x86-64-posix)
endif()
if(NOT RUNLATCH_WINE OR NOT RUNLATCH_WINESERVER OR NOT EXISTS /usr/lib/wine/wine64)
  list(APPEND runlatch_windows_missing wine wine64)
endif()
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  list(APPEND runlatch_windows_missing googletest)
endif()
if(runlatch_windows_missing)
  list(JOIN runlatch_windows_missing " " runlatch_windows_missing)
  message(FATAL_ERROR "The Windows tests need the Debian packages: ${runlatch_windows_missing} "
                      "(apt-get install ${runlatch_windows_missing}), or -DRUNLATCH_CROSS_TESTS=OFF")
endif()

include(ExternalProject)
set(runlatch_windows_build ${CMAKE_BINARY_DIR}/windows)
ExternalProject_Add(runlatch_windows_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${runlatch_windows_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DRUNLATCH_TESTS=ON
  INSTALL_COMMAND ""
  # The sources are this tree's: the sub-build looks at them on every build.
  BUILD_ALWAYS ON)

set(runlatch_windows_tests ${CMAKE_BINARY_DIR}/windows_tests.cmake)
file(WRITE ${runlatch_windows_tests} "subdirs(\"${runlatch_windows_build}\")\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${runlatch_windows_tests})
