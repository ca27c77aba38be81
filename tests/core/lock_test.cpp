// The run log's lock over the fake machine: when it is taken and given
// back, and what a refused lock does.
#include <gtest/gtest.h>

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

TEST(RunLogLock, HeldByAnotherProgramIsPermissionDeniedBeforeTheLogIsRead) {
  struct Case {
    Failure failure;
    const char* message;
  };
  const Case cases[] = {
      {Failure::lock_violation, "Permission denied"},
      {Failure::no_free_handle, "File not found"},
  };
  for (const Case& c : cases) {
    FakePlatform fake = machine("01-01-2000 OLD\r\n");
    fake.lock_failure = c.failure;
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.direct_output, fake.report(c.message, "0103"));
    EXPECT_EQ(fake.opens, 1);  // only ensure_run_log's
    EXPECT_TRUE(fake.launched.empty());
    EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n");
    EXPECT_EQ(fake.open_handles, 0);
  }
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
