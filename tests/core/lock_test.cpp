// The run log's lock over the fake machine: when it is taken and given
// back, and what a refused lock does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace runlatch {
namespace {

constexpr const char* record = "12-22-2026 CMD\r\n";

FakePlatform machine(const std::string& log) {
  FakePlatform fake;
  fake.typed = "00-00-0000 CMD";
  fake.files[FakePlatform::log_path].bytes = log;
  return fake;
}

TEST(RunLogLock, TakenOnceTheLogExistsAndGivenBackBeforeTheLaunch) {
  FakePlatform fake;
  fake.typed = "00-00-0000 CMD";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.locks_taken, 1);
  EXPECT_EQ(fake.opens_before_lock, 1);  // ensure_run_log's open, after the creation
  EXPECT_FALSE(fake.lock_held_at_launch);
  EXPECT_FALSE(fake.lock_held);
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.log(), record);
}

TEST(RunLogLock, GivenBackWhenTodaysRecordIsFound) {
  FakePlatform fake = machine(record);
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.locks_taken, 1);
  EXPECT_FALSE(fake.lock_held);
  EXPECT_TRUE(fake.launched.empty());
}

TEST(RunLogLock, GivenBackWhenAFailureEndsTheProgramWhileItIsHeld) {
  FakePlatform fake = machine("");
  fake.disk_space = 4;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, fake.report("Disk full", "0307"));
  EXPECT_EQ(fake.locks_taken, 1);
  EXPECT_FALSE(fake.lock_held);
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.log(), "12-2");
}

// Tries at the lock that find it held by the same holder, `count` of them.
std::vector<LockAttempt> busy(std::uint64_t holder, int count) {
  return std::vector<LockAttempt>(static_cast<std::size_t>(count),
                                  LockAttempt{LockState::busy, holder});
}

std::vector<LockAttempt> operator+(std::vector<LockAttempt> first,
                                   const std::vector<LockAttempt>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A wait for the lock: each try that finds it held is followed by a sleep
// of the retry interval, which is all that moves the fake's clock.
struct WaitCase {
  const char* name;
  std::vector<LockAttempt> attempts;  // then the lock is taken
  bool runs;
  std::uint64_t waited_ms;  // what the clock shows at the end of the wait
};

class LockWait : public testing::TestWithParam<WaitCase> {};

TEST_P(LockWait, LastsThreeSecondsForOneHolderAndAsLongAsTheHolderChanges) {
  const WaitCase& c = GetParam();
  FakePlatform fake = machine("01-01-2000 OLD\r\n");
  fake.lock_attempts = c.attempts;
  const std::uint64_t start = fake.clock_ms;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.clock_ms - start, c.waited_ms);
  for (std::uint32_t sleep : fake.sleeps) EXPECT_EQ(sleep, 5u);
  EXPECT_EQ(fake.open_handles, 0);
  EXPECT_EQ(fake.lock_handles, 0);
  EXPECT_FALSE(fake.lock_held);
  if (c.runs) {
    EXPECT_EQ(fake.direct_output, "");
    EXPECT_EQ(fake.locks_taken, 1);
    EXPECT_EQ(fake.launched.size(), 1u);
    EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n12-22-2026 CMD\r\n");
  } else {
    EXPECT_EQ(fake.direct_output, fake.report("Permission denied", "0103"));
    EXPECT_EQ(fake.locks_taken, 0);
    EXPECT_TRUE(fake.launched.empty());
    EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, LockWait,
    testing::Values(
        WaitCase{"free_at_once", {}, true, 0},
        WaitCase{"one_holder_lets_go_in_time", busy(7, 599), true, 599 * 5},
        WaitCase{"one_holder_past_the_wait", busy(7, 1000), false, 3000},
        // Where no mark can be read, the wait counts from its start.
        WaitCase{"unknown_holder_past_the_wait", busy(0, 1000), false, 3000},
        // Copies taking turns: each holder is waited for anew, 2.5 s each.
        WaitCase{"holders_taking_turns", busy(7, 500) + busy(8, 500) + busy(9, 500), true, 7500},
        WaitCase{"a_new_holder_keeps_the_lock", busy(7, 500) + busy(8, 1000), false, 2500 + 3000},
        // A holder known after an unknown one is a change too.
        WaitCase{"known_after_unknown", busy(0, 500) + busy(8, 599), true, 5495}),
    [](const auto& info) { return std::string(info.param.name); });

// What refuses the lock other than a holder, raised as an open of the log
// for reading would raise it.
TEST(RunLogLock, RefusedIsReportedAtTheLockBeforeTheLogIsRead) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> set_up;
    const char* message;
  };
  const Case cases[] = {
      {"try_failed",
       [](FakePlatform& fake) {
         fake.lock_attempts = {{LockState::failed, 0, Failure::no_free_handle}};
       },
       "File not found"},
      {"open_failed", [](FakePlatform& fake) { fake.lock_open_failure = Failure::access_denied; },
       "Path/File access error"},
      {"open_failed_for_want_of_a_handle",
       [](FakePlatform& fake) { fake.lock_open_failure = Failure::no_free_handle; },
       "File not found"},
      {"busy_then_failed",
       [](FakePlatform& fake) {
         fake.lock_attempts = busy(7, 3) + std::vector<LockAttempt>{
                                               {LockState::failed, 0, Failure::drive_not_ready}};
       },
       "Disk not ready"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake = machine("01-01-2000 OLD\r\n");
    c.set_up(fake);
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.direct_output, fake.report(c.message, "0103"));
    EXPECT_TRUE(fake.launched.empty());
    EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n");
    EXPECT_EQ(fake.open_handles, 0);
    EXPECT_EQ(fake.lock_handles, 0);
  }
}

TEST(RunLogLock, WhereTheFileCannotBeLockedTheLogIsUsedWithoutIt) {
  FakePlatform fake = machine("01-01-2000 OLD\r\n");
  fake.lock_attempts = {{LockState::unsupported}};
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.lock_tries, 1);
  EXPECT_EQ(fake.locks_taken, 0);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n12-22-2026 CMD\r\n");
  EXPECT_EQ(fake.lock_handles, 0);  // the handle opened for the lock is closed again
}

TEST(RunLogLock, AHostWithoutLocksOpensNothingForIt) {
  FakePlatform fake = machine("01-01-2000 OLD\r\n");
  fake.file_locks = false;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.lock_tries, 0);
  EXPECT_EQ(fake.lock_opens, 0);
  EXPECT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n12-22-2026 CMD\r\n");
}

TEST(RunLogLock, ALockOnAReplacedFileIsLetGoAndTheFileAtThePathLocked) {
  FakePlatform fake = machine("01-01-2000 OLD\r\n");
  fake.lock_attempts = busy(7, 10);
  fake.file_replaced = 1;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.locks_taken, 2);
  EXPECT_EQ(fake.lock_opens, 2);
  EXPECT_EQ(fake.lock_handles, 0);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_EQ(fake.launched.size(), 1u);
  EXPECT_FALSE(fake.lock_held);
  EXPECT_EQ(fake.open_handles, 0);
}

TEST(RunLogLock, NotTakenWhenTheLogIsNeverTouched) {
  for (const char* typed : {"?", "00-00-0000", "01-01-2000 CMD"}) {
    FakePlatform fake;
    fake.typed = typed;
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.locks_taken, 0) << typed;
    EXPECT_FALSE(fake.log().has_value()) << typed;
  }
}

}  // namespace
}  // namespace runlatch
