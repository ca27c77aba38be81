# What the tests of the Linux program built for another processor (arm64)
# need, set up before any of them: GoogleTest built from its sources with
# this toolchain, and the names and limits of the tests run under the
# emulator (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR, which bounds
# every run in time). Without GoogleTest's sources the tests are left out
# (runlatch_cross_test_tools stays false).
set(runlatch_cross_test_tools FALSE)
set(RUNLATCH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
if(NOT EXISTS ${RUNLATCH_GOOGLETEST_SOURCE}/CMakeLists.txt)
  runlatch_leave_out("the Linux program's for ${CMAKE_SYSTEM_PROCESSOR}" googletest)
  return()
endif()
set(runlatch_cross_test_tools TRUE)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${RUNLATCH_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()

# The tests' names begin with the processor's Debian name, so that one
# ctest run tells them from this machine's.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(runlatch_cross_name arm64)
else()
  set(runlatch_cross_name ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(runlatch_cross_test_options DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 180)
set(runlatch_core_test_prefix ${runlatch_cross_name}.core.)
set(runlatch_core_test_options ${runlatch_cross_test_options})
set(runlatch_posix_test_options TEST_PREFIX ${runlatch_cross_name}. ${runlatch_cross_test_options})

# Left out under the emulator, for what qemu-user does differently from a
# kernel (each runs in the tests for this machine):
#  - an interpreter that cannot start: glibc's posix_spawn learns of a
#    failed exec through memory it shares with the child (CLONE_VM), and
#    qemu-user runs that child as a fork that shares nothing, so the failure
#    never comes back and the program cannot report it;
#  - the first of several COMSPEC entries: qemu-user rebuilds the program's
#    environment, keeping one entry per name, so the first is lost;
#  - no free file handle: the emulator itself needs file handles (its
#    libraries, the program's image) before the program starts;
#  - the system calls seen under strace: strace starts the program itself,
#    which only the emulator can run, and would then see the emulator's
#    calls, not the program's.
set(runlatch_emulator_left_out_end_to_end_tests
    TEST_FILTER "-EndToEnd.AnInterpreterThatCannotStartKeepsTheDaysRecord:EndToEnd.TheFirstComspecEntryNamesTheInterpreter")
set(runlatch_emulator_left_out_fault_tests TEST_FILTER "-Fault.NoFreeFileHandle")
set(runlatch_emulator_left_out_durability_tests TEST_FILTER "-SystemCalls.*")
