#include "launcher/main_program.h"
#include "platform/windows/windows_platform.h"
#include "runtime/run_time.h"

int main() {
  runlatch::WindowsPlatform platform;
  runlatch::RunTime run_time(platform);
  run_time.start_run_time();
  runlatch::run_main_program(run_time);
}
