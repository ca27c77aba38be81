#include "launcher/main_program.h"
#include "platform/malloc_run_time.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  runlatch::PosixPlatform platform(argc, argv);
  runlatch::run_program(
      platform, [](runlatch::RunTime& run_time) { runlatch::end_for_no_room_through(run_time); });
}
