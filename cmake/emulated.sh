#!/bin/sh
# Runs one program of a cross build under its emulator (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR) within a wall-clock limit: at the limit
# the program's whole process group gets SIGTERM, and SIGKILL 10 s later,
# so that a hang is a failed test.
#
#   emulated.sh SECONDS EMULATOR [EMULATOR-ARGUMENT...] PROGRAM [ARGUMENT...]
set -u
seconds=$1
shift
exec timeout -k 10 "$seconds" "$@"
