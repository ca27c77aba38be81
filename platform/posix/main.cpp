#include "launcher/main_program.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/run_time_support.h"

int main(int argc, char** argv) {
  runlatch::PosixPlatform platform(argc, argv);
  runlatch::run_program(
      platform, [](runlatch::RunTime& run_time) { runlatch::posix::end_through(run_time); });
}
