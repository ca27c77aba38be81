#include "launcher/main_program.h"
#include "platform/malloc_run_time.h"
#include "platform/windows/windows_platform.h"

int main() {
  runlatch::WindowsPlatform platform;
  runlatch::run_program(
      platform, [](runlatch::RunTime& run_time) { runlatch::end_for_no_room_through(run_time); });
}
