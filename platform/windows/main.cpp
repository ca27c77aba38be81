/*
 * Builds the platform, whose constructor narrows the library search, before run_program starts.
 */
#include "launcher/main_program.h"
#include "platform/windows/windows_platform.h"

int main() {
  runlatch::WindowsPlatform platform;
  runlatch::run_program(platform);
}
