# What the tests built for Windows need, set up before any of them: GoogleTest
# built from its sources with this toolchain, one wine prefix for the build
# and one wine server for a test run (started and warmed by the first test,
# ended by the last), and every test program run under wine within a limit.
# Without them the tests are left out (runlatch_windows_test_tools stays
# false).
set(runlatch_windows_test_tools FALSE)
set(RUNLATCH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
find_program(RUNLATCH_WINE wine)
find_program(RUNLATCH_WINESERVER wineserver)
set(missing)
if(NOT EXISTS ${RUNLATCH_GOOGLETEST_SOURCE}/CMakeLists.txt)
  list(APPEND missing googletest)
endif()
if(NOT RUNLATCH_WINE OR NOT RUNLATCH_WINESERVER)
  list(APPEND missing wine wine64)
endif()
if(missing)
  runlatch_leave_out("the core's and the Windows host's (under wine)" ${missing})
  return()
endif()
set(runlatch_windows_test_tools TRUE)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${RUNLATCH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
if(NOT TARGET GTest::gtest_main)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

set(runlatch_wine_prefix ${CMAKE_BINARY_DIR}/wineprefix)
set(runlatch_wine_run ${CMAKE_CURRENT_LIST_DIR}/wine.sh)
add_test(NAME windows.wine_start COMMAND sh ${runlatch_wine_run} ${runlatch_wine_prefix} start)
add_test(NAME windows.wine_stop COMMAND sh ${runlatch_wine_run} ${runlatch_wine_prefix} stop)
set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# Each test program runs under wine within 60 s, listed when ctest starts,
# so that no wine runs while the build's output is read. A test passes only
# when the program says so: one ended from outside (by a console that
# closed, say) may leave exit code 0 behind.
set(CMAKE_CROSSCOMPILING_EMULATOR "sh;${runlatch_wine_run};${runlatch_wine_prefix};60")
set(runlatch_windows_test_options
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 120
  PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 90 PASS_REGULAR_EXPRESSION "PASSED  . 1 test"
             SKIP_REGULAR_EXPRESSION "SKIPPED . 1 test")
# Every test program is one file that needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static")

set(runlatch_core_test_prefix windows.core.)
set(runlatch_core_test_options ${runlatch_windows_test_options})
