# The fuzz targets' seed cases (fuzz/corpus) as tests: each target built
# without libFuzzer, with a small main that runs every seed once through
# the target's model check. Included by the tests of every Linux build, so
# that the cases run on each processor (arm64 under its emulator too).
include(${PROJECT_SOURCE_DIR}/tests/core/fake.cmake)
foreach(target run_log command_line zone_file)
  add_executable(${target}_seed_cases ${PROJECT_SOURCE_DIR}/fuzz/${target}_fuzzer.cpp
                                      ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  if(target STREQUAL "zone_file")
    target_link_libraries(${target}_seed_cases PRIVATE runlatch_posix)
  else()
    target_link_libraries(${target}_seed_cases PRIVATE runlatch_fake)
  endif()
  file(GLOB seeds LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target}/*)
  # Inputs a fuzz run found are named by their hash; the seeds have names.
  list(FILTER seeds EXCLUDE REGEX "/[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+$")
  list(SORT seeds)
  add_test(NAME ${runlatch_core_test_prefix}fuzz_seeds.${target}
           COMMAND ${target}_seed_cases ${seeds})
  set_tests_properties(${runlatch_core_test_prefix}fuzz_seeds.${target} PROPERTIES
    PASS_REGULAR_EXPRESSION "[1-9][0-9]* cases held to the model" TIMEOUT 120)
endforeach()
