# Tests whose tools are not installed are left out of the build and named
# once, at the end of the configure, with the Debian packages that bring the
# tools. With RUNLATCH_ALL_TESTS the same list stops the configure instead,
# so that a build meant to run every test (the README's test command,
# .ci/run) never skips some silently.

# runlatch_leave_out(WHAT PACKAGE...): the tests named WHAT are left out;
# the packages would bring what they need.
function(runlatch_leave_out what)
  set_property(GLOBAL APPEND PROPERTY runlatch_left_out "${what}")
  set_property(GLOBAL APPEND PROPERTY runlatch_left_out_packages ${ARGN})
endfunction()

# runlatch_find_tools(PREFIX MISSING_VAR "TOOL|PACKAGE"...): finds each tool
# into the cache variable PREFIX_TOOL (as a C identifier: clang++ gives
# PREFIX_clang__), on the path or in the system's sbin folders, and appends
# to MISSING_VAR the Debian package of each one not found.
function(runlatch_find_tools prefix missing_var)
  set(missing ${${missing_var}})
  foreach(tool_and_package ${ARGN})
    string(REPLACE "|" ";" pair "${tool_and_package}")
    list(GET pair 0 tool)
    list(GET pair 1 package)
    string(MAKE_C_IDENTIFIER "${prefix}_${tool}" variable)
    find_program(${variable} ${tool} PATHS /usr/sbin /sbin)
    if(NOT ${variable})
      list(APPEND missing ${package})
    endif()
  endforeach()
  set(${missing_var} ${missing} PARENT_SCOPE)
endfunction()

# Called once, at the end of the top CMakeLists.txt.
function(runlatch_report_left_out)
  get_property(left_out GLOBAL PROPERTY runlatch_left_out)
  if(NOT left_out)
    return()
  endif()
  get_property(packages GLOBAL PROPERTY runlatch_left_out_packages)
  list(REMOVE_DUPLICATES packages)
  list(JOIN left_out ", " left_out)
  list(JOIN packages " " packages)
  if(RUNLATCH_ALL_TESTS)
    message(FATAL_ERROR "RUNLATCH_ALL_TESTS is on, and these tests lack their tools: ${left_out}. "
                        "Install the Debian packages: apt-get install ${packages}")
  endif()
  message(STATUS "Tests left out, their tools missing: ${left_out} (apt-get install ${packages})")
endfunction()

# runlatch_check_m16_headers(CLANGXX MISSING_VAR): clang -m16 takes the C++
# and C headers from the i386 packages (declarations only; nothing of their
# libraries is linked). MISSING_VAR gets the packages to install, or nothing.
function(runlatch_check_m16_headers clangxx missing_var)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/runlatch_m16_headers.cpp)
  file(WRITE ${probe} "#include <string>\n#include <cstdint>\n")
  execute_process(COMMAND ${clangxx} -std=c++17 -m16 -march=i386 -fsyntax-only ${probe}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    set(${missing_var} "" PARENT_SCOPE)
  else()
    # linux-libc-dev:i386 (after dpkg --add-architecture i386): the
    # /usr/include/asm that <errno.h> reaches for -m16. gcc-multilib holds
    # it too, but conflicts with the arm64 cross compiler the tests need.
    set(${missing_var} lib32stdc++-12-dev libc6-dev-i386 linux-libc-dev:i386 PARENT_SCOPE)
  endif()
endfunction()
