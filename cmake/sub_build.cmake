# What the cross builds of the other hosts (ExternalProject_Add) add to keep
# to the job limit the outer build was started with (cmake --build build
# -j N). With Makefiles a sub-build is a recursive $(MAKE) and shares the
# outer make's jobserver. Ninja has no jobserver to hand on: a sub-build
# runs with the outer ninja's -j (cmake/sub-build.sh reads it), and the
# sub-builds take turns in the console pool, one at a time, their output
# shown as it comes.
set(runlatch_sub_build_options)
if(CMAKE_GENERATOR MATCHES "Ninja")
  set(runlatch_sub_build_options
    BUILD_COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/sub-build.sh <BINARY_DIR> ${CMAKE_COMMAND}
    USES_TERMINAL_BUILD ON)
endif()
