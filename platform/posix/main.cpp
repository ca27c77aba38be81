#include "launcher/main_program.h"
#include "platform/posix/posix_platform.h"
#include "runtime/run_time.h"

int main(int argc, char** argv) {
  runlatch::PosixPlatform platform(argc, argv);
  runlatch::RunTime run_time(platform);
  run_time.start_run_time();
  runlatch::run_main_program(run_time);
}
