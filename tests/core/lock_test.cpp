// The run log's lock over the fake machine: when it is taken and given
// back, and what a refused lock does.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "launcher/run_log.h"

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

// What another program does to the log at some moment of a turn, and what
// the turn then comes to: a copy never decides from, nor records into, a
// file other than the one it locked, and where the log's path names
// another file or none it goes on as a copy started after that would.
constexpr const char* elsewhere = "C:\\RUNLATCH.BAK";
const std::string old_log = "01-01-2000 OLD\r\n";

void delete_log(FakePlatform& fake) { fake.delete_file(FakePlatform::log_path); }
void rename_log(FakePlatform& fake) { fake.rename_file(FakePlatform::log_path, elsewhere); }
// Renamed away and a new file put at its name, as an editor saves.
void replace_log(FakePlatform& fake, const std::string& bytes) {
  fake.rename_file(FakePlatform::log_path, elsewhere);
  fake.files[FakePlatform::log_path].bytes = bytes;
}

struct IdentityCase {
  const char* name;
  char call;  // the swap comes before the call's at-th time
  int at_call;
  void (*swap)(FakePlatform&);
  bool runs;
  std::string log_after;
  std::optional<std::string> bak_after;  // the renamed-away file, if any
  bool created;                          // the record's turn made the log
};

class LogIdentity : public testing::TestWithParam<IdentityCase> {};

TEST_P(LogIdentity, EveryOpenOfATurnIsOfTheLockedFile) {
  const IdentityCase& c = GetParam();
  FakePlatform fake = machine(old_log);
  fake.lock_attempts = busy(7, 10);
  fake.meanwhile = {{c.call, c.at_call, c.swap}};
  const int old_file = fake.files.at(FakePlatform::log_path).id;

  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_EQ(fake.launched.size(), c.runs ? 1u : 0u);
  EXPECT_EQ(fake.log(), c.log_after);
  if (c.bak_after) {
    EXPECT_EQ(fake.files.at(elsewhere).bytes, *c.bak_after);
  } else {
    EXPECT_EQ(fake.files.count(elsewhere), 0u);
    EXPECT_EQ(fake.file_bytes(old_file), old_log);  // deleted, and never written
  }
  if (c.runs) {
    // One commit, on the file now at the path.
    ASSERT_EQ(fake.commits.size(), 1u);
    EXPECT_EQ(fake.commits[0].file, fake.files.at(FakePlatform::log_path).id);
    EXPECT_EQ(fake.commits[0].created, c.created);
  } else {
    EXPECT_TRUE(fake.commits.empty());
  }
  EXPECT_EQ(fake.locks_taken, 2);  // the lost file's, then the file now at the path
  EXPECT_EQ(fake.open_handles, 0);
  EXPECT_EQ(fake.lock_handles, 0);
  EXPECT_FALSE(fake.lock_held);
}

const std::string ours = "12-22-2026 CMD\r\n";
const std::string new_log = "01-01-2001 NEW\r\n";

void replace_by_new(FakePlatform& fake) { replace_log(fake, new_log); }
// Another copy of the command has run and recorded it in the new log.
void replace_by_recorded(FakePlatform& fake) { replace_log(fake, new_log + ours); }

// The turn's calls: 't' the tries at the lock (the tenth takes it), 'I' the
// scan's opening, 'A' the append's (the first is ensure_run_log's), 'F' the
// commit of the record.
INSTANTIATE_TEST_SUITE_P(
    Moments, LogIdentity,
    testing::Values(
        IdentityCase{"deleted_while_waiting", 't', 5, delete_log, true, ours, std::nullopt, true},
        IdentityCase{"renamed_while_waiting", 't', 5, rename_log, true, ours, old_log, true},
        IdentityCase{"replaced_while_waiting", 't', 5, replace_by_new, true, new_log + ours,
                     old_log, false},
        IdentityCase{"deleted_before_the_scan", 'I', 1, delete_log, true, ours, std::nullopt, true},
        IdentityCase{"replaced_before_the_scan", 'I', 1, replace_by_recorded, false, new_log + ours,
                     old_log, false},
        IdentityCase{"deleted_before_the_append", 'A', 2, delete_log, true, ours, std::nullopt,
                     true},
        IdentityCase{"renamed_before_the_append", 'A', 2, rename_log, true, ours, old_log, true},
        IdentityCase{"replaced_before_the_append", 'A', 2, replace_by_recorded, false,
                     new_log + ours, old_log, false},
        IdentityCase{"replaced_by_an_empty_log_before_the_append", 'A', 2,
                     [](FakePlatform& f) { replace_log(f, ""); }, true, ours, old_log, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A log moved away while its record was written: the record is in a file
// that is no longer the log, and the turn starts over on the log now there.
TEST(LogIdentityOnceRecorded, AReplacedLogIsSearchedAndRecordedAnew) {
  for (bool recorded_there : {false, true}) {
    SCOPED_TRACE(recorded_there ? "the new log holds the record" : "a new empty log");
    FakePlatform fake = machine(old_log);
    fake.meanwhile = {{'F', 1, [recorded_there](FakePlatform& f) {
                         replace_log(f, recorded_there ? new_log + ours : new_log);
                       }}};
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.direct_output, "");
    EXPECT_EQ(fake.files.at(elsewhere).bytes, old_log + ours);
    EXPECT_EQ(fake.log(), new_log + ours);
    EXPECT_EQ(fake.launched.size(), recorded_there ? 0u : 1u);
    EXPECT_EQ(fake.commits.size(), recorded_there ? 1u : 2u);
    EXPECT_EQ(fake.open_handles, 0);
    EXPECT_EQ(fake.lock_handles, 0);
  }
}

// A log swapped at every turn ends as a lock held past the wait does.
TEST(LogIdentity, SwappedOverAndOverEndsAsAHeldLock) {
  struct Case {
    const char* name;
    char call;
    void (*swap)(FakePlatform&);
  };
  const Case cases[] = {{"replaced_as_it_is_locked", 'K', replace_by_new},
                        {"deleted_as_it_is_locked", 'K', delete_log},
                        {"replaced_before_every_scan", 'I', replace_by_new},
                        // ensure_run_log's openings, made without the lock, are let be.
                        {"deleted_before_every_append", 'A', [](FakePlatform& f) {
                           if (f.lock_held) delete_log(f);
                         }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake = machine(old_log);
    for (int at = 1; at <= 100; ++at) fake.meanwhile.push_back({c.call, at, c.swap});
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.direct_output, fake.report("Permission denied", "0103"));
    EXPECT_TRUE(fake.launched.empty());
    EXPECT_TRUE(fake.commits.empty());
    EXPECT_EQ(fake.locks_taken, run_log_turns);
    EXPECT_EQ(fake.open_handles, 0);
    EXPECT_EQ(fake.lock_handles, 0);
    EXPECT_FALSE(fake.lock_held);
  }
}

// Where the host has no locks there is no locked file to compare with.
TEST(LogIdentity, IsNeverAskedOnAHostWithoutLocks) {
  FakePlatform fake = machine(old_log);
  fake.file_locks = false;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.same_file_asks, 0);
  EXPECT_EQ(fake.events, "BAXIXADWFXLbE");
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
