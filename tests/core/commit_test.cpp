// The record put on the disk before the command runs: when the host is
// asked to commit the run log, on which file, and what a failed commit does.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace runlatch {
namespace {

// Runs the program against the fake machine and checks when the host is asked to commit the run
// log. The parameterized test goes through a new, an empty and a filled log; a hook at the commit
// copies the log as it then stands, and the event string gives the order of the calls around it.
// The last test takes ways through the program that end without a launch and expects no commit on
// them.
constexpr const char* record = "12-22-2026 CMD\r\n";
constexpr const char* old = "01-01-2000 OLD\r\n";

struct OrderCase {
  const char* name;
  // No value means that the run finds no log and has to create it; an empty text means a file that
  // exists without a record.
  std::optional<std::string> log_before;
  bool created;
};

class Commit : public testing::TestWithParam<OrderCase> {};

TEST_P(Commit, ComesAfterTheRecordsWriteAndBeforeTheCloseTheUnlockAndTheLaunch) {
  const OrderCase& c = GetParam();
  FakePlatform fake;
  fake.typed = "00-00-0000 CMD";
  if (c.log_before) fake.files[FakePlatform::log_path].bytes = *c.log_before;
  std::optional<std::string> log_at_commit;
  // Runs at the first F event, between the write and the close. A record that was still only
  // buffered by then would be missing from the copy.
  fake.meanwhile = {{'F', 1, [&](FakePlatform& f) { log_at_commit = f.log(); }}};

  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  const std::string before = c.log_before.value_or("");
  EXPECT_EQ(log_at_commit, before + record);
  // From the append's opening on: the record's write, the commit, the
  // close, the lock given back, the launch.
  const std::string& events = fake.events;
  // The search runs from the back because a run opens the log for append more than once; the
  // earlier openings only make sure that the file exists.
  EXPECT_EQ(events.substr(events.rfind('A')), "ADWFXULbE") << events;
  ASSERT_EQ(fake.commits.size(), 1u);
  EXPECT_EQ(fake.commits[0].path, FakePlatform::log_path);
  // Stays true for a log created earlier in the same run, although the commit belongs to a later
  // opening.
  EXPECT_EQ(fake.commits[0].created, c.created);
  EXPECT_EQ(fake.commits[0].file, fake.files.at(FakePlatform::log_path).id);
  EXPECT_EQ(fake.log(), before + record);
  EXPECT_EQ(fake.launched.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Logs, Commit,
                         testing::Values(OrderCase{"new_log", std::nullopt, true},
                                         OrderCase{"empty_log", "", false},
                                         OrderCase{"old_records", old, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommitOnAHostWithoutLocks, ComesInTheSameOrder) {
  FakePlatform fake;
  fake.typed = "00-00-0000 CMD";
  fake.file_locks = false;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.events, "BACXAXIXADWFXLbE");
  ASSERT_EQ(fake.commits.size(), 1u);
  EXPECT_TRUE(fake.commits[0].created);
}

// Every way out but the launch leaves the host's commit alone.
TEST(Commit, IsNotAskedForOnAnyOtherPath) {
  struct Case {
    const char* name;
    std::string typed;
    std::function<void(FakePlatform&)> set_up;
  };
  const HelpSpelling spellings[] = {{"--help", HelpRequest::usage_screen},
                                    {"--version", HelpRequest::version}};
  const HelpSpellings help{spellings, 2, "\n"};
  const std::vector<Case> cases = {
      {"already_run", "00-00-0000 CMD",
       [](FakePlatform& f) { f.files[FakePlatform::log_path].bytes = record; }},
      {"not_today", "12-21-2026 CMD", nullptr},
      {"usage_screen", "?", nullptr},
      {"help_word", "--help", [&](FakePlatform& f) { f.help = help; }},
      {"version", "--version", [&](FakePlatform& f) { f.help = help; }},
      {"no_command", "00-00-0000 ", nullptr},
      {"unreadable_record", "00-00-0000 ECHO A\x1A", nullptr},
      {"log_refused", "00-00-0000 CMD",
       [](FakePlatform& f) { f.open_failure = Failure::access_denied; }},
      {"lock_held", "00-00-0000 CMD",
       [](FakePlatform& f) {
         // The program has to give up while the lock is still refused, so the list holds far more
         // busy answers than one run should use.
         f.lock_attempts.assign(1000, LockAttempt{LockState::busy, 7});
       }},
      {"scan_failed", "00-00-0000 CMD",
       [](FakePlatform& f) {
         // The old record gives the first opening for append something to read, so that read 2 is
         // the scan's.
         f.files[FakePlatform::log_path].bytes = old;
         f.read_failure = Injected{2, Failure::device_error};
       }},
      {"write_failed", "00-00-0000 CMD",
       [](FakePlatform& f) {
         f.write_failure = Injected{1, Failure::device_error};
       }},
      {"disk_full", "00-00-0000 CMD", [](FakePlatform& f) { f.disk_space = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.typed = c.typed;
    if (c.set_up) c.set_up(fake);
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_TRUE(fake.launched.empty());
    EXPECT_TRUE(fake.commits.empty());
    EXPECT_EQ(fake.events.find('F'), std::string::npos) << fake.events;
  }
}

}  // namespace
}  // namespace runlatch
