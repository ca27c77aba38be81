// Every way the run log can fail, from the fake machine: the run-time error
// each one reports, at which step, and what it leaves in the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fake_platform.h"
#include "runtime/messages.h"

namespace runlatch {
namespace {

// Runs the whole program against the fake machine with a failure set up in advance, then compares
// the report, the log and the open handles. RunLogFailure takes rows that give the failure, the
// expected message and step, and what the log holds afterwards; Release adds a close that fails
// after a first failure. Many failures are picked by the count of a call within the run, so the
// rows depend on the order in which the program opens, reads and closes the log. Rows point to
// these strings, which therefore have to outlive the tests.
const std::string old_log = "12-21-2026 OLD\r\n";
// What a typed 00-00-0000 DIR adds to the log: the fake machine's day, 12-22-2026, stands where
// the zeros were typed.
const std::string record = "12-22-2026 DIR\r\n";
// One line longer than a block, so that reading it refills the buffer.
const std::string long_log = "12-21-2026 " + std::string(600, 'A') + "\r\n";
// A single line of 32768 characters before its line end. It needs no injected failure: reading it
// is itself the error, number 5 at step 0203.
const std::string too_long_log = std::string(32768, 'L') + "\r\n";
// A log that exists but holds nothing, unlike a null log_before, which leaves the machine without
// the file.
const std::string empty_log;

// What the log must hold after the run. The values unchanged and record_added are compared through
// log_before, so a row that uses them needs a non-null pointer there; absent and empty do not look
// at it. A missing file and an existing file without bytes are different results: a failed
// creation leaves the first, a failure after the creation the second.
enum class Left { unchanged, absent, empty, record_added };

// One row of the failure tables. The setup is a plain function pointer, so the lambdas in the rows
// cannot capture anything; what varies has to be written into them, which the macros below do. A
// row that names no log starts with old_log, and one that passes nullptr starts without a log and
// so takes the program through the creation.
struct FailureCase {
  const char* name;
  void (*setup)(FakePlatform&);
  std::uint8_t number;
  const char* message;
  const char* step;
  Left left;
  const std::string* log_before = &old_log;
};

class RunLogFailure : public testing::TestWithParam<FailureCase> {};

// One body for the tables of run log failures. Whatever the failure, the program returns 0, prints
// exactly one report, launches nothing and leaves no handle open. What happens to the log is the
// row's own matter: a failed commit, or a failed close after the write, leaves the new record in
// it.
TEST_P(RunLogFailure, ReportsItsNumberAndLeavesTheLogAsItWas) {
  const FailureCase& c = GetParam();
  // The report shows the message and the step but not the number, so the number is checked here
  // against the program's own table. A row whose number and message do not belong together stops
  // before the run.
  ASSERT_EQ(run_time_error_message(static_cast<RunTimeError>(c.number)), c.message);
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  if (c.log_before) fake.files[FakePlatform::log_path].bytes = *c.log_before;
  // Runs after the log has been put in place, so a setup finds the file as the program will and
  // can still change it.
  c.setup(fake);

  EXPECT_EQ(run_program(fake), 0);
  // The whole output is compared, so a second report, for instance from a close that fails during
  // the end, would fail the test too.
  EXPECT_EQ(fake.direct_output, fake.report(c.message, c.step));
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.open_handles, 0);
  // A run that ends in an error finishes with the same two events as one that launches its
  // command.
  EXPECT_EQ(fake.events.substr(fake.events.size() - 2), "bE");
  switch (c.left) {
    case Left::unchanged:
      EXPECT_EQ(fake.log(), *c.log_before);
      break;
    case Left::absent:
      EXPECT_EQ(fake.log(), std::nullopt);
      break;
    case Left::empty:
      EXPECT_EQ(fake.log(), "");
      break;
    case Left::record_added:
      EXPECT_EQ(fake.log(), *c.log_before + record);
      break;
  }
  // Holds for each write of the run, also where the disk takes nothing: the host is never asked to
  // write zero bytes.
  for (std::size_t size : fake.write_sizes) EXPECT_GT(size, 0u);
  // Character 1A marks the end of a text file under DOS conventions. It must not get into the log,
  // where later records are added behind the old ones.
  EXPECT_EQ(fake.written.find('\x1A'), std::string::npos);
}

// Openings are counted from 1 over the whole run, and one that fails counts too. With a log in
// place, opening 1 is the first one for append (step 0101), 2 the scan's (0201) and 3 the record's
// (0301). Without a log, opening 1 finds no file and opening 2 is the one after the creation, so
// OPEN_AT(2, access_denied) reports step 0101 there and 0201 with a log.
#define OPEN_AT(n, kind) [](FakePlatform& f) { f.open_failure_at = Injected{n, Failure::kind}; }
// Has no count, and matters only in rows that start without a log, since an existing log is not
// created again.
#define CREATE(kind) [](FakePlatform& f) { f.create_failure = Failure::kind; }
// Reads are counted over the whole run, across openings. The scan's first block is fetched by the
// test for the end of the file, so a failure of read 2 reports step 0202; only a refill in the
// middle of a line reports 0203.
#define READ_AT(n, kind) [](FakePlatform& f) { f.read_failure = Injected{n, Failure::kind}; }
// The first write is the one that carries the record. The steps that put the date and the command
// together only fill a buffer, so the failure shows at the close, step 0307, and not at 0303 to
// 0306.
#define WRITE(kind) [](FakePlatform& f) { f.write_failure = Injected{1, Failure::kind}; }
// The first seek belongs to the first opening for append, so the failure counts as that opening's
// and reports step 0101.
#define SEEK(kind) [](FakePlatform& f) { f.seek_failure = Injected{1, Failure::kind}; }
// Closes are counted over the whole run. With a log in place, close 1 follows the first opening
// (step 0102), 2 the scan (0205) and 3 the record (0307). Without a log, close 1 is that of the
// newly created handle and reports 0101, so the same count means another step.
#define CLOSE_AT(n, kind) [](FakePlatform& f) { f.close_failure = Injected{n, Failure::kind}; }

// Opening for append, at the first opening of the run.
INSTANTIATE_TEST_SUITE_P(
    OpenForAppend, RunLogFailure,
    testing::Values(
        FailureCase{"path_not_found", [](FakePlatform& f) { f.log_folder_exists = false; }, 76,
                    "Path not found", "0101", Left::absent, nullptr},
        FailureCase{"folder_of_that_name",
                    [](FakePlatform& f) { f.files[FakePlatform::log_path].folder = true; }, 75,
                    "Path/File access error", "0101", Left::empty, nullptr},
        FailureCase{"read_only", OPEN_AT(1, access_denied), 75, "Path/File access error", "0101",
                    Left::unchanged},
        FailureCase{"sharing_violation", OPEN_AT(1, sharing_violation), 70, "Permission denied",
                    "0101", Left::unchanged},
        FailureCase{"lock_violation", OPEN_AT(1, lock_violation), 70, "Permission denied", "0101",
                    Left::unchanged},
        FailureCase{"no_free_handle", OPEN_AT(1, no_free_handle), 75, "Path/File access error",
                    "0101", Left::unchanged},
        FailureCase{"other", OPEN_AT(1, other), 75, "Path/File access error", "0101",
                    Left::unchanged},
        FailureCase{"no_memory", OPEN_AT(1, not_enough_memory), 7, "Out of memory", "0101",
                    Left::unchanged},
        FailureCase{"write_protected", OPEN_AT(1, write_protected), 70, "Permission denied", "0101",
                    Left::unchanged},
        FailureCase{"unknown_unit", OPEN_AT(1, unknown_unit), 68, "Device unavailable", "0101",
                    Left::unchanged},
        FailureCase{"drive_not_ready", OPEN_AT(1, drive_not_ready), 71, "Disk not ready", "0101",
                    Left::unchanged},
        FailureCase{"unknown_media", OPEN_AT(1, unknown_media), 72, "Disk-media error", "0101",
                    Left::unchanged},
        FailureCase{"write_fault", OPEN_AT(1, write_fault), 25, "Device fault", "0101",
                    Left::unchanged},
        FailureCase{"device_error", OPEN_AT(1, device_error), 57, "Device I/O error", "0101",
                    Left::unchanged},
        FailureCase{"at_the_record", OPEN_AT(3, access_denied), 75, "Path/File access error",
                    "0301", Left::unchanged},
        FailureCase{"at_the_record_locked", OPEN_AT(3, lock_violation), 70, "Permission denied",
                    "0301", Left::unchanged}),
    [](const auto& info) { return std::string(info.param.name); });

// Creating a missing run log.
INSTANTIATE_TEST_SUITE_P(
    Create, RunLogFailure,
    testing::Values(FailureCase{"folder_full", CREATE(folder_full), 67, "Too many files", "0101",
                                Left::absent, nullptr},
                    FailureCase{"access_denied", CREATE(access_denied), 75,
                                "Path/File access error", "0101", Left::absent, nullptr},
                    FailureCase{"other", CREATE(other), 75, "Path/File access error", "0101",
                                Left::absent, nullptr},
                    FailureCase{"no_memory", CREATE(not_enough_memory), 7, "Out of memory", "0101",
                                Left::absent, nullptr},
                    FailureCase{"sharing_violation", CREATE(sharing_violation), 70,
                                "Permission denied", "0101", Left::absent, nullptr},
                    FailureCase{"write_protected", CREATE(write_protected), 70, "Permission denied",
                                "0101", Left::absent, nullptr},
                    FailureCase{"drive_not_ready", CREATE(drive_not_ready), 71, "Disk not ready",
                                "0101", Left::absent, nullptr},
                    // The open after the creation, and the close of the created handle.
                    FailureCase{"reopen_refused", OPEN_AT(2, access_denied), 75,
                                "Path/File access error", "0101", Left::empty, nullptr},
                    FailureCase{"close_after_create", CLOSE_AT(1, device_error), 57,
                                "Device I/O error", "0101", Left::empty, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening for input, at the scan.
INSTANTIATE_TEST_SUITE_P(
    OpenForInput, RunLogFailure,
    // A log missing at the scan is a failure only where no lock is held (on a
    // host without locks); under a lock the turn starts over (lock_test.cpp).
    testing::Values(FailureCase{"path_not_found",
                                [](FakePlatform& f) {
                                  // With locks on, the same failure would make the program start
                                  // its turn over instead of reporting it.
                                  f.file_locks = false;
                                  // Opening 1 has already found the log, so this plays a log that
                                  // is gone by the time of the scan. The fake only refuses the
                                  // opening; the file itself stays, which is why the row expects
                                  // it unchanged.
                                  f.open_failure_at = Injected{2, Failure::path_not_found};
                                },
                                76, "Path not found", "0201", Left::unchanged},
                    FailureCase{"file_not_found",
                                [](FakePlatform& f) {
                                  f.file_locks = false;
                                  // A missing file and a missing folder are told apart here: 53
                                  // for this one, 76 for the row above.
                                  f.open_failure_at = Injected{2, Failure::file_not_found};
                                },
                                53, "File not found", "0201", Left::unchanged},
                    FailureCase{"access_denied", OPEN_AT(2, access_denied), 75,
                                "Path/File access error", "0201", Left::unchanged},
                    FailureCase{"sharing_violation", OPEN_AT(2, sharing_violation), 70,
                                "Permission denied", "0201", Left::unchanged},
                    FailureCase{"lock_violation", OPEN_AT(2, lock_violation), 70,
                                "Permission denied", "0201", Left::unchanged},
                    FailureCase{"no_free_handle", OPEN_AT(2, no_free_handle), 53, "File not found",
                                "0201", Left::unchanged},
                    FailureCase{"other", OPEN_AT(2, other), 53, "File not found", "0201",
                                Left::unchanged},
                    FailureCase{"no_memory", OPEN_AT(2, not_enough_memory), 7, "Out of memory",
                                "0201", Left::unchanged},
                    FailureCase{"write_protected", OPEN_AT(2, write_protected), 70,
                                "Permission denied", "0201", Left::unchanged},
                    FailureCase{"unknown_unit", OPEN_AT(2, unknown_unit), 68, "Device unavailable",
                                "0201", Left::unchanged},
                    FailureCase{"drive_not_ready", OPEN_AT(2, drive_not_ready), 71,
                                "Disk not ready", "0201", Left::unchanged},
                    FailureCase{"unknown_media", OPEN_AT(2, unknown_media), 72, "Disk-media error",
                                "0201", Left::unchanged},
                    FailureCase{"write_fault", OPEN_AT(2, write_fault), 25, "Device fault", "0201",
                                Left::unchanged},
                    FailureCase{"device_error", OPEN_AT(2, device_error), 57, "Device I/O error",
                                "0201", Left::unchanged}),
    [](const auto& info) { return std::string(info.param.name); });

// Positioning for append: the file is released before the failure is raised.
INSTANTIATE_TEST_SUITE_P(
    AppendPosition, RunLogFailure,
    testing::Values(FailureCase{"seek_other", SEEK(other), 75, "Path/File access error", "0101",
                                Left::unchanged},
                    FailureCase{"seek_device_error", SEEK(device_error), 57, "Device I/O error",
                                "0101", Left::unchanged},
                    FailureCase{"window_read_not_ready", READ_AT(1, drive_not_ready), 71,
                                "Disk not ready", "0101", Left::unchanged}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading: read 1 is the append window of the first opening, read 2 the
// scan's first block, read 3 (of the long log) the refill inside a line.
INSTANTIATE_TEST_SUITE_P(
    Read, RunLogFailure,
    testing::Values(FailureCase{"other", READ_AT(2, other), 75, "Path/File access error", "0202",
                                Left::unchanged},
                    FailureCase{"access_denied", READ_AT(2, access_denied), 75,
                                "Path/File access error", "0202", Left::unchanged},
                    FailureCase{"sharing_violation", READ_AT(2, sharing_violation), 70,
                                "Permission denied", "0202", Left::unchanged},
                    FailureCase{"lock_violation", READ_AT(2, lock_violation), 70,
                                "Permission denied", "0202", Left::unchanged},
                    FailureCase{"write_protected", READ_AT(2, write_protected), 70,
                                "Permission denied", "0202", Left::unchanged},
                    FailureCase{"unknown_unit", READ_AT(2, unknown_unit), 68, "Device unavailable",
                                "0202", Left::unchanged},
                    FailureCase{"drive_not_ready", READ_AT(2, drive_not_ready), 71,
                                "Disk not ready", "0202", Left::unchanged},
                    FailureCase{"unknown_media", READ_AT(2, unknown_media), 72, "Disk-media error",
                                "0202", Left::unchanged},
                    FailureCase{"write_fault", READ_AT(2, write_fault), 25, "Device fault", "0202",
                                Left::unchanged},
                    FailureCase{"device_error", READ_AT(2, device_error), 57, "Device I/O error",
                                "0202", Left::unchanged},
                    FailureCase{"inside_a_line", READ_AT(3, other), 75, "Path/File access error",
                                "0203", Left::unchanged, &long_log},
                    FailureCase{"line_too_long", [](FakePlatform&) {}, 5, "Illegal function call",
                                "0203", Left::unchanged, &too_long_log}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing the record, which reaches the file when the log is closed.
INSTANTIATE_TEST_SUITE_P(
    Write, RunLogFailure,
    testing::Values(
        FailureCase{"other", WRITE(other), 75, "Path/File access error", "0307", Left::unchanged},
        FailureCase{"access_denied", WRITE(access_denied), 75, "Path/File access error", "0307",
                    Left::unchanged},
        FailureCase{"sharing_violation", WRITE(sharing_violation), 70, "Permission denied", "0307",
                    Left::unchanged},
        FailureCase{"lock_violation", WRITE(lock_violation), 70, "Permission denied", "0307",
                    Left::unchanged},
        FailureCase{"write_protected", WRITE(write_protected), 70, "Permission denied", "0307",
                    Left::unchanged},
        FailureCase{"unknown_unit", WRITE(unknown_unit), 68, "Device unavailable", "0307",
                    Left::unchanged},
        FailureCase{"drive_not_ready", WRITE(drive_not_ready), 71, "Disk not ready", "0307",
                    Left::unchanged},
        FailureCase{"unknown_media", WRITE(unknown_media), 72, "Disk-media error", "0307",
                    Left::unchanged},
        FailureCase{"write_fault", WRITE(write_fault), 25, "Device fault", "0307", Left::unchanged},
        FailureCase{"device_error", WRITE(device_error), 57, "Device I/O error", "0307",
                    Left::unchanged},
        FailureCase{"disk_already_full", [](FakePlatform& f) { f.disk_space = 0; }, 61, "Disk full",
                    "0307", Left::unchanged}),
    [](const auto& info) { return std::string(info.param.name); });

// Putting the written record on the disk: a failure there is the record's
// write failing, at the step where the record is written out. The record
// stays in the log, but it is not known to be on the disk, so the command
// does not run.
#define COMMIT(kind) [](FakePlatform& f) { f.commit_failure = Injected{1, Failure::kind}; }
// The commit comes after the write, so each row expects the record in the log in spite of the
// report. The kind folder_full gives 61, Disk full, here, but 67, Too many files, when the log is
// being created: the number depends on the operation as well as on the kind. In the last row the
// log starts empty and ends with the record alone.
INSTANTIATE_TEST_SUITE_P(
    Commit, RunLogFailure,
    testing::Values(FailureCase{"device_error", COMMIT(device_error), 57, "Device I/O error",
                                "0307", Left::record_added},
                    FailureCase{"no_room", COMMIT(folder_full), 61, "Disk full", "0307",
                                Left::record_added},
                    FailureCase{"write_fault", COMMIT(write_fault), 25, "Device fault", "0307",
                                Left::record_added},
                    FailureCase{"drive_not_ready", COMMIT(drive_not_ready), 71, "Disk not ready",
                                "0307", Left::record_added},
                    FailureCase{"write_protected", COMMIT(write_protected), 70, "Permission denied",
                                "0307", Left::record_added},
                    FailureCase{"other", COMMIT(other), 75, "Path/File access error", "0307",
                                Left::record_added},
                    FailureCase{"empty_log", COMMIT(device_error), 57, "Device I/O error", "0307",
                                Left::record_added, &empty_log}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing, at each of the three closes of a run.
INSTANTIATE_TEST_SUITE_P(Close, RunLogFailure,
                         testing::Values(FailureCase{"after_ensure", CLOSE_AT(1, device_error), 57,
                                                     "Device I/O error", "0102", Left::unchanged},
                                         FailureCase{"after_scan", CLOSE_AT(2, drive_not_ready), 71,
                                                     "Disk not ready", "0205", Left::unchanged},
                                         FailureCase{"after_record", CLOSE_AT(3, write_fault), 25,
                                                     "Device fault", "0307", Left::record_added}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three runs on one fake machine, whose log, launches and write sizes carry over from run to run.
// The first has room for only part of the record, the second has room again, and the third shows
// what the broken line means for the scan.
TEST(DiskFull, KeepsWhatFittedAndTheNextRecordLandsRightBehindIt) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes = old_log;
  // Room for five more bytes, so of the record 12-22-2026 DIR only 12-22 reaches the file. That
  // part is not taken back.
  fake.disk_space = 5;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, fake.report("Disk full", "0307"));
  EXPECT_EQ(fake.log(), old_log + "12-22");
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.open_handles, 0);

  fake.disk_space.reset();
  // The output gathers over the runs; without this the first run's report would still be there at
  // the next comparison.
  fake.direct_output.clear();
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  // No line end is put behind the broken part, so 12-22 and 12-22-2026 DIR stand together as
  // 12-2212-22-2026 DIR.
  EXPECT_EQ(fake.log(), old_log + "12-2212-22-2026 DIR\r\n");
  EXPECT_EQ(fake.launched.size(), 1u);

  // Read back, the partial line and the record are one line, which is not
  // a record of today: the next call launches the command once more.
  EXPECT_EQ(run_program(fake), 0);
  // The launches are counted over all runs: none in the first, one in the second and one more in
  // this one, because the joined line does not match the record 12-22-2026 DIR.
  EXPECT_EQ(fake.launched.size(), 2u);
  EXPECT_EQ(fake.log(), old_log + "12-2212-22-2026 DIR\r\n" + record);
  for (std::size_t size : fake.write_sizes) EXPECT_GT(size, 0u);
}

// Fails the second seek, which still belongs to the first opening for append. The events show one
// A and one X: the file is closed when positioning fails, and the end does not close it a second
// time. There is no K, because the lock is taken only after this step.
TEST(FailedPositioning, ClosesTheFileOnceBeforeTheReport) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes = old_log;
  fake.seek_failure = Injected{2, Failure::device_error};
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.events, "BAXbE");
}

TEST(FailedScan, LeavesTheLogOpenForTheEndToClose) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes = old_log;
  fake.read_failure = Injected{2, Failure::drive_not_ready};
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.events, "BAXKIXUbE");
}

}  // namespace
}  // namespace runlatch

namespace runlatch {
namespace {

// A file that met a failure while it was positioned or written out is
// released at once: when its close fails as well, that is not a further
// failure, and the end does not meet the file again.
struct ReleaseCase {
  // The events are compared in full, so a close that was left out or made twice shows as a missing
  // or an extra X.
  const char* name;
  void (*setup)(FakePlatform&);
  const char* message;
  const char* step;
  const char* events;
  // True only where the write itself succeeded and a later step failed, as in the commit row.
  bool record_written = false;
};

class Release : public testing::TestWithParam<ReleaseCase> {};

// Sets up two failures, of which only the first may be reported. The step of the report belongs to
// that first failure, and the comparison of the whole output rules out a second report for the
// close.
TEST_P(Release, IgnoresAFailingCloseOfTheReleasedFile) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes = old_log;
  GetParam().setup(fake);
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, fake.report(GetParam().message, GetParam().step));
  EXPECT_EQ(fake.events, GetParam().events);
  // A close that fails still counts as having given up the handle, so nothing is left for the end
  // to close.
  EXPECT_EQ(fake.open_handles, 0);
  EXPECT_EQ(fake.log(), GetParam().record_written ? old_log + record : old_log);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Release,
    testing::Values(ReleaseCase{"seek_for_size",
                                [](FakePlatform& f) {
                                  // The seek fails inside the first opening, so the close that
                                  // releases the file is close 1 of the run. Both failures are of
                                  // the same kind; a report for the close as well would show as a
                                  // second text.
                                  f.seek_failure = Injected{1, Failure::drive_not_ready};
                                  f.close_failure = Injected{1, Failure::drive_not_ready};
                                },
                                "Disk not ready", "0101", "BAXbE"},
                    ReleaseCase{"window_read",
                                [](FakePlatform& f) {
                                  // Read 1 is made while the file is being positioned for append,
                                  // so the release is again close 1 and the events are the same as
                                  // in the row above.
                                  f.read_failure = Injected{1, Failure::device_error};
                                  f.close_failure = Injected{1, Failure::device_error};
                                },
                                "Device I/O error", "0101", "BAXbE"},
                    ReleaseCase{"write_at_close",
                                [](FakePlatform& f) {
                                  f.write_failure = Injected{1, Failure::write_fault};
                                  // Closes 1 and 2, after the first opening and after the scan,
                                  // succeed; the third X in BAXKIXADWXUbE is the release after the
                                  // failed write. The lock is given back after it even though that
                                  // close fails.
                                  f.close_failure = Injected{3, Failure::write_fault};
                                },
                                "Device fault", "0307", "BAXKIXADWXUbE"},
                    ReleaseCase{"commit",
                                [](FakePlatform& f) {
                                  // The two kinds differ, so the message tells which failure was
                                  // reported: Device I/O error from the commit, not Device fault
                                  // from the close.
                                  f.commit_failure = Injected{1, Failure::device_error};
                                  f.close_failure = Injected{3, Failure::write_fault};
                                },
                                "Device I/O error", "0307", "BAXKIXADWFXUbE", true},
                    ReleaseCase{"disk_full_at_close",
                                [](FakePlatform& f) {
                                  // The W still appears in the events although no byte fits: the
                                  // write is tried, and the full disk is found from its result.
                                  // The log therefore stays as it was, and Disk full is reported,
                                  // not the device error of the close.
                                  f.disk_space = 0;
                                  f.close_failure = Injected{3, Failure::device_error};
                                },
                                "Disk full", "0307", "BAXKIXADWXUbE"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace runlatch
