# RUNLATCH.EXE built beside the Linux program, and its tests in DOSBox run
# in the same ctest run. Included once from the top CMakeLists.txt.
option(RUNLATCH_CROSS_TESTS "Build the other hosts' programs and test them in their emulators" ON)
if(NOT RUNLATCH_TESTS OR NOT RUNLATCH_CROSS_TESTS OR NOT RUNLATCH_HOST STREQUAL "posix")
  return()
endif()

# The tools of the DOS build and of its tests, each with its Debian package.
set(runlatch_dos_missing)
foreach(tool_and_package
    "clang++|clang" "ld.lld|lld" "llvm-ar|llvm" "objcopy|binutils" "nasm|nasm" "dosbox|dosbox"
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

# The folder every session copies its programs from: RUNLATCH.EXE and the
# test programs.
set(runlatch_dos_programs ${CMAKE_BINARY_DIR}/dos-programs)
set(runlatch_dos_program_files)
foreach(program record screen segment breakon)
  string(TOUPPER ${program} name)
  set(output ${runlatch_dos_programs}/${name}.COM)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${runlatch_dos_programs}
    COMMAND ${RUNLATCH_DOS_TOOL_nasm} -f bin -o ${output} ${PROJECT_SOURCE_DIR}/tests/dos/${program}.asm
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/dos/${program}.asm
    COMMENT "${name}.COM")
  list(APPEND runlatch_dos_program_files ${output})
endforeach()
add_custom_command(
  OUTPUT ${runlatch_dos_programs}/RUNLATCH.EXE
  COMMAND ${CMAKE_COMMAND} -E make_directory ${runlatch_dos_programs}
  COMMAND ${CMAKE_COMMAND} -E copy ${runlatch_dos_binary_dir}/RUNLATCH.EXE ${runlatch_dos_programs}/RUNLATCH.EXE
  DEPENDS runlatch_dos_build ${runlatch_dos_binary_dir}/RUNLATCH.EXE
  COMMENT "RUNLATCH.EXE for the DOSBox tests")
list(APPEND runlatch_dos_program_files ${runlatch_dos_programs}/RUNLATCH.EXE)
add_custom_target(runlatch_dos_programs ALL DEPENDS ${runlatch_dos_program_files})

find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(dos_tests
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/dos/dos_session.cpp)
target_include_directories(dos_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(dos_tests PRIVATE RUNLATCH_DOS_PROGRAMS="${runlatch_dos_programs}")
target_link_libraries(dos_tests PRIVATE GTest::gtest_main)
add_dependencies(dos_tests runlatch_dos_programs)
gtest_discover_tests(dos_tests TEST_PREFIX "dos." NO_PRETTY_VALUES PROPERTIES TIMEOUT 60)
include(${PROJECT_SOURCE_DIR}/tests/dos/machine.cmake)
