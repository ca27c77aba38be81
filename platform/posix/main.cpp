/*
 * Runs the launcher on a POSIX platform that outlives the call.
 */
#include "launcher/main_program.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  runlatch::PosixPlatform platform(argc, argv);
  runlatch::run_program(platform);
}
