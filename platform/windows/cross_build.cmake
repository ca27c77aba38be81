# The Windows host's tests in this build's test run: with the tests on in a
# build for this machine, runlatch.exe and its tests are cross-built into
# windows/ of the build folder, and ctest runs them under wine with the rest.
if(NOT RUNLATCH_HOST STREQUAL "posix" OR NOT RUNLATCH_TESTS)
  return()
endif()
if(NOT RUNLATCH_CROSS_TESTS)
  return()
endif()

set(RUNLATCH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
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
if(NOT EXISTS ${RUNLATCH_GOOGLETEST_SOURCE}/CMakeLists.txt)
  list(APPEND runlatch_windows_missing googletest)
endif()
if(runlatch_windows_missing)
  runlatch_leave_out("the Windows host's (runlatch.exe under wine)" ${runlatch_windows_missing})
  return()
endif()

include(ExternalProject)
include(${PROJECT_SOURCE_DIR}/cmake/sub_build.cmake)
set(runlatch_windows_build ${CMAKE_BINARY_DIR}/windows)
# Its tools are all here: the sub-build must not leave any of its tests out.
ExternalProject_Add(runlatch_windows_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${runlatch_windows_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DRUNLATCH_TESTS=ON -DRUNLATCH_ALL_TESTS=ON
             -DRUNLATCH_GOOGLETEST_SOURCE=${RUNLATCH_GOOGLETEST_SOURCE}
             -DRUNLATCH_WERROR=${RUNLATCH_WERROR}
  ${runlatch_sub_build_options}
  INSTALL_COMMAND ""
  # The sources are this tree's: the sub-build looks at them on every build.
  BUILD_ALWAYS ON)

set(runlatch_windows_tests ${CMAKE_BINARY_DIR}/windows_tests.cmake)
file(WRITE ${runlatch_windows_tests} "subdirs(\"${runlatch_windows_build}\")\n")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${runlatch_windows_tests})
