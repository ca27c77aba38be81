// The entry point, called by the start-up code once the stack, the BSS and
// the static objects are set up.
#include "launcher/main_program.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/run_time_support.h"
#include "runtime/run_time.h"

namespace {

runlatch::RunTime* run_time_in_use = nullptr;

}  // namespace

// Called by the program's divide-error (200) and overflow (215) handlers:
// numbers without a message of their own, reported as any run-time error.
// The handlers pass the number on the stack.
extern "C" [[noreturn, gnu::regparm(0)]] void runlatch_dos_arithmetic_fault(std::uint32_t number) {
  run_time_in_use->raise_run_time_error(static_cast<runlatch::RunTimeError>(number),
                                        runlatch::Step::arithmetic_fault);
}

extern "C" void runlatch_dos_main() {
  runlatch::dos::DosPlatform platform;
  runlatch::run_program(platform, [](runlatch::RunTime& run_time) {
    run_time_in_use = &run_time;
    runlatch::dos::set_no_room_handler([] { run_time_in_use->end_for_no_room(); });
  });
}
