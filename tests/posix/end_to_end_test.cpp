// The real runlatch binary on this host: a fresh HOME for every test, the exact
// bytes of the run log and of standard output, and the exit code, which must be 0
// on every end.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "real_process.h"
#include "usage_screen.h"

namespace {

namespace fs = std::filesystem;
using runlatch_test::describe;
using runlatch_test::file_bytes;
using runlatch_test::record;
using runlatch_test::run_binary;
using runlatch_test::RunRequest;
using runlatch_test::RunResult;
using runlatch_test::today;
using runlatch_test::usage_screen;

constexpr char log_name[] = "RUNLATCH.LOG";
constexpr char daily[] = "00-00-0000";

void put_file(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, mode);
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The report of a run-time error: a fresh line, the message, the location of
// the failing step as four hex digits, a colon and four more.
void expect_report(const std::string& output, const std::string& message) {
  const std::regex shape(runlatch_test::report_pattern(message));
  EXPECT_TRUE(std::regex_match(output, shape))
      << "expected the report of \"" << message << "\", got " << testing::PrintToString(output);
}

class EndToEnd : public testing::Test {
 protected:
  // The program with these arguments, a HOME of its own, a plain PATH and UTC,
  // run in the tools folder so that files a command makes land there.
  RunRequest request(std::vector<std::string> args) const {
    RunRequest request;
    request.argv.push_back(RUNLATCH_BINARY);
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.environment = {"HOME=" + home_.string(), "PATH=/usr/local/bin:/usr/bin:/bin", "TZ=UTC0",
                           "LC_ALL=C"};
    request.working_folder = tools_;
    return request;
  }

  // Runs it and checks the one thing every end shares: exit code 0.
  RunResult run(const RunRequest& request) const {
    RunResult result = run_binary(request);
    EXPECT_TRUE(result.started) << describe(result);
    EXPECT_TRUE(result.exited && result.exit_code == 0) << describe(result);
    return result;
  }
  RunResult run(std::vector<std::string> args) const { return run(request(std::move(args))); }

  // Makes the request run as a user without privileges: as itself when the
  // test is not root, else as nobody, with the temporary folders handed over.
  // Returns the reason when neither is possible.
  std::optional<std::string> drop_privileges(RunRequest& request) {
    if (::geteuid() != 0) return std::nullopt;
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "there is no user nobody to run as";
    for (const fs::path& folder : {home_, tools_}) {
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
          return "cannot hand " + entry.path().string() + " to nobody";
        }
      }
      if (::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        return "cannot hand " + folder.string() + " to nobody";
      }
    }
    // The build folder may be closed to other users: nobody runs a copy.
    fs::path copy = tools_ / "runlatch";
    std::error_code failed;
    fs::copy_file(RUNLATCH_BINARY, copy, fs::copy_options::overwrite_existing, failed);
    if (failed) return "cannot copy the program: " + failed.message();
    fs::permissions(copy, fs::perms(0755));
    request.argv[0] = copy;
    request.user = nobody->pw_uid;
    request.group = nobody->pw_gid;
    RunRequest probe;
    probe.argv = {"/bin/true"};
    probe.user = request.user;
    probe.group = request.group;
    RunResult tried = run_binary(probe);
    if (!tried.started) return "cannot switch to nobody here: " + describe(tried);
    return std::nullopt;
  }

  runlatch_test::TempFolder home_folder_{"home"};
  runlatch_test::TempFolder tools_folder_{"tools"};
  const fs::path home_ = home_folder_.path();
  const fs::path tools_ = tools_folder_.path();
  const fs::path log_ = home_ / log_name;
};

// --- The five ends of the main sequence -------------------------------------

TEST_F(EndToEnd, UsageScreenGoesToRedirectedOutputAndLeavesNoLog) {
  const std::vector<std::vector<std::string>> calls = {
      {"?"}, {"  ?  anything at all"}, {"?", daily, "touch", "ran"}};
  for (const auto& args : calls) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult result = run(args);
    EXPECT_EQ(result.standard_output, usage_screen());
    EXPECT_EQ(result.standard_output.size(), 338u);
    EXPECT_FALSE(fs::exists(log_));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

// What Linux users type for help. Nothing of the run log is read or
// written, so a log that holds today's record stays as it is.
TEST_F(EndToEnd, HelpWordsShowTheUsageScreenAndVersionItsOneLine) {
  const std::string version = std::string("runlatch ") + RUNLATCH_VERSION + "\n";
  struct Call {
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Call> calls = {
      {{"--help"}, usage_screen()},
      {{"-h"}, usage_screen()},
      {{"  --help"}, usage_screen()},
      {{"--version"}, version},
      // Anything else keeps the tail rules: too short, or no date.
      {{"--HELP"}, ""},
      {{"-H"}, ""},
      {{"--help "}, ""},
      {{"--help", "x"}, ""},
      {{"--version", "x"}, ""},
      {{"-h", daily, "touch", "ran"}, ""},
  };
  put_file(log_, "junk\x1A");
  for (const Call& call : calls) {
    SCOPED_TRACE(testing::PrintToString(call.args));
    RunResult result = run(call.args);
    EXPECT_EQ(result.standard_output, call.output);
    EXPECT_EQ(file_bytes(log_), "junk\x1A");
    EXPECT_EQ(folder_names(home_), std::vector<std::string>{log_name});
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

TEST_F(EndToEnd, TooShortATailEndsSilentlyWithoutALog) {
  const std::vector<std::vector<std::string>> calls = {
      {}, {"   "}, {daily}, {"00-00-0000 "}, {daily, ""}, {"\t?"}};
  for (const auto& args : calls) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult result = run(args);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_FALSE(fs::exists(log_));
  }
}

TEST_F(EndToEnd, ADateOtherThanTodayRunsNothingAndCreatesNoLog) {
  const std::string now = today();
  const std::string slashes = now.substr(0, 2) + "/" + now.substr(3, 2) + "/" + now.substr(6);
  // The days either side of the pinned date.
  ASSERT_EQ(now, "02-29-2024");
  const std::vector<std::string> dates = {"01-01-1999", "02-28-2024", "03-01-2024", slashes};
  for (const std::string& date : dates) {
    SCOPED_TRACE(date);
    RunResult result = run({date, "touch", "ran"});
    EXPECT_EQ(result.standard_output, "");
    EXPECT_FALSE(fs::exists(log_));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

TEST_F(EndToEnd, RunsOnceADayUntilTheLogIsDeleted) {
  RunResult first = run({today(), "touch", "ran"});
  EXPECT_EQ(first.standard_output, "");
  EXPECT_EQ(file_bytes(log_), record("touch ran"));
  EXPECT_TRUE(fs::exists(tools_ / "ran"));

  // Already run: by today's date and by the daily marker alike, since the
  // log holds real dates.
  for (const std::string& date : {today(), std::string(daily)}) {
    SCOPED_TRACE(date);
    fs::remove(tools_ / "ran");
    RunResult again = run({date, "touch", "ran"});
    EXPECT_EQ(again.standard_output, "");
    EXPECT_EQ(file_bytes(log_), record("touch ran"));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }

  fs::remove(log_);
  run({daily, "touch", "ran"});
  EXPECT_EQ(file_bytes(log_), record("touch ran"));
  EXPECT_TRUE(fs::exists(tools_ / "ran"));
}

// Without TZ the day is the machine's zone's (/etc/localtime), on both
// sides of its midnight; the pinned clock reads its moment in that zone.
TEST_F(EndToEnd, WithoutTZTheDayIsTheMachineZonesOnBothSidesOfMidnight) {
  struct Case {
    const char* moment;
    const char* day;
    const char* other_day;
  };
  const Case cases[] = {{"2024-02-29 23:59:50", "02-29-2024", "03-01-2024"},
                        {"2024-03-01 00:00:01", "03-01-2024", "02-29-2024"},
                        {"2026-12-31 23:59:55", "12-31-2026", "01-01-2027"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    fs::remove(log_);
    fs::remove(tools_ / "ran");
    auto call = [&](const std::string& date) {
      RunRequest without_zone = request({date, "touch", "ran"});
      auto& environment = without_zone.environment;
      environment.erase(std::remove(environment.begin(), environment.end(), "TZ=UTC0"),
                        environment.end());
      environment.push_back(std::string("PINNED_CLOCK_START=") + c.moment);
      return run(without_zone);
    };
    call(c.other_day);
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
    EXPECT_FALSE(fs::exists(log_));
    call(c.day);
    EXPECT_TRUE(fs::exists(tools_ / "ran"));
    EXPECT_EQ(file_bytes(log_), std::string(c.day) + " TOUCH RAN\r\n");
    fs::remove(tools_ / "ran");
    call(daily);
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

TEST_F(EndToEnd, ARecordOfALongerCommandCountsButNotTheOtherWayRound) {
  put_file(log_, record("touch ran too"));
  RunResult shorter = run({daily, "touch", "ran"});
  EXPECT_EQ(shorter.standard_output, "");
  EXPECT_EQ(file_bytes(log_), record("touch ran too"));
  EXPECT_FALSE(fs::exists(tools_ / "ran"));

  put_file(log_, record("touch ran"));
  RunResult longer = run({daily, "touch", "ran", "too"});
  EXPECT_EQ(longer.standard_output, "");
  EXPECT_EQ(file_bytes(log_), record("touch ran") + record("touch ran too"));
  EXPECT_TRUE(fs::exists(tools_ / "too"));
}

TEST_F(EndToEnd, LaunchedRecordsInCapitalsAndRunsAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string recorded;  // the command part of the record line
    std::string output;
  };
  const std::vector<Case> cases = {
      {{"00-00-0000  echo x "}, " ECHO X ", "x\n"},
      {{daily, "echo", "Hello", "World"}, "ECHO HELLO WORLD", "Hello World\n"},
      {{"00-00-0000  echo", "a  b"}, " ECHO A  B", "a b\n"},
      {{"   00-00-0000 echo lead"}, "ECHO LEAD", "lead\n"},
      {{"00-00-0000Xecho any column 11"}, "ECHO ANY COLUMN 11", "any column 11\n"},
      {{daily, "echo \xC3\xA9t\xC3\xA9"}, "ECHO \xC3\xA9T\xC3\xA9", "\xC3\xA9t\xC3\xA9\n"},
      {{daily, "printf '%s|' One\tTwo"}, "PRINTF '%S|' ONE\tTWO", "One|Two|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(log_);
    RunResult result = run(c.args);
    EXPECT_EQ(result.standard_output, c.output);
    EXPECT_EQ(file_bytes(log_), today() + " " + c.recorded + "\r\n");
  }
}

TEST_F(EndToEnd, RecordsPileUpInOrder) {
  run({daily, "true"});
  run({daily, "echo", "two"});
  run({today(), "true", "three"});
  EXPECT_EQ(file_bytes(log_), record("true") + record("echo two") + record("true three"));
}

TEST_F(EndToEnd, ANewLogIsPrivateToItsOwner) {
  RunRequest call = request({daily, "true"});
  call.umask = 0;  // the mode is the program's own choice, not the mask's
  run(call);
  struct stat status {};
  ASSERT_EQ(::stat(log_.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// --- The command gets the caller's world, and its end is not the program's ---

TEST_F(EndToEnd, TheCommandSeesTheCallersEnvironmentAndWorkingFolder) {
  fs::path work = tools_ / "Work Folder";
  fs::create_directory(work);
  RunRequest call = request({daily, "printf %s \"$Probe_Value\" > probe; pwd -P > where"});
  call.environment.push_back("Probe_Value=seen by the child");
  call.working_folder = work;
  RunResult result = run(call);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(file_bytes(work / "probe"), "seen by the child");
  EXPECT_EQ(file_bytes(work / "where"), fs::canonical(work).string() + "\n");
}

TEST_F(EndToEnd, TheCommandFindsItsRecordWrittenAndTheProgramWaitsForIt) {
  // The command lets go of the program's output, so only the program's own
  // wait can keep it from ending before the command has finished.
  const std::string command =
      "exec >/dev/null 2>&1; cp \"$HOME/RUNLATCH.LOG\" seen; sleep 1; touch finished";
  RunResult result = run({daily, command});
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(file_bytes(log_), record(command));
  EXPECT_EQ(file_bytes(tools_ / "seen"), record(command));
  EXPECT_TRUE(fs::exists(tools_ / "finished"));
}

TEST_F(EndToEnd, TheCommandsOwnEndNeverBecomesTheExitCode) {
  const std::vector<std::string> commands = {"exit 3", "exit 255", "kill -KILL $$", "kill -TERM $$",
                                             "no-such-command-anywhere"};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    fs::remove(log_);
    RunResult result = run({daily, command});  // run() checks exit code 0
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(file_bytes(log_), record(command));
  }
}

// --- The run log cannot be used --------------------------------------------

TEST_F(EndToEnd, ALogThatIsAFolderIsAnAccessError) {
  fs::create_directory(log_);
  RunResult result = run({daily, "touch", "ran"});
  expect_report(result.standard_output, "Path/File access error");
  EXPECT_TRUE(fs::is_directory(log_));
  EXPECT_TRUE(fs::is_empty(log_));
  EXPECT_FALSE(fs::exists(tools_ / "ran"));
}

// Nothing but a regular file is taken for the log, and no open of it waits.
TEST_F(EndToEnd, ALogThatIsNoRegularFileIsAnAccessErrorWithoutAWait) {
  const std::vector<std::pair<std::string, std::function<void()>>> kinds = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", log_); }},
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", log_); }},
  };
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    fs::remove(log_);
    make();
    RunRequest call = request({daily, "touch", "ran"});
    call.timeout_ms = 10000;
    RunResult result = run(call);
    EXPECT_FALSE(result.timed_out) << "the program hangs on " << kind;
    EXPECT_EQ(result.standard_output, runlatch_test::report("Path/File access error", "0101"));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }

  // A link to a regular file is followed.
  fs::remove(log_);
  put_file(tools_ / "elsewhere", "");
  fs::create_symlink(tools_ / "elsewhere", log_);
  RunResult result = run({daily, "touch", "ran"});
  EXPECT_EQ(result.standard_output, "");
  EXPECT_TRUE(fs::exists(tools_ / "ran"));
  EXPECT_EQ(file_bytes(tools_ / "elsewhere"), record("touch ran"));
}

TEST_F(EndToEnd, AReadOnlyLogIsAnAccessErrorWhetherOrNotItHoldsToday) {
  const std::vector<std::string> logs = {"01-01-1999 TOUCH RAN\r\n", record("touch ran"), ""};
  for (const std::string& bytes : logs) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    fs::remove(log_);
    put_file(log_, bytes, fs::perms(0444));
    RunRequest call = request({daily, "touch", "ran"});
    if (std::optional<std::string> why = drop_privileges(call)) GTEST_SKIP() << *why;
    RunResult result = run(call);
    expect_report(result.standard_output, "Path/File access error");
    EXPECT_EQ(file_bytes(log_), bytes);
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

TEST_F(EndToEnd, AHomeFolderThatIsNotThereIsPathNotFound) {
  put_file(home_ / "plain file", "not a folder");
  const std::vector<fs::path> homes = {home_ / "missing", home_ / "missing" / "deeper",
                                       home_ / "plain file"};
  for (const fs::path& home : homes) {
    SCOPED_TRACE(home);
    RunRequest call = request({daily, "touch", "ran"});
    call.environment[0] = "HOME=" + home.string();
    RunResult result = run(call);
    expect_report(result.standard_output, "Path not found");
    EXPECT_EQ(folder_names(home_), std::vector<std::string>{"plain file"});
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

// HOME unset or empty: the home folder of the password database.
std::vector<std::string> without_home(std::vector<std::string> environment, bool empty) {
  environment.erase(environment.begin());
  if (empty) environment.insert(environment.begin(), "HOME=");
  return environment;
}

TEST_F(EndToEnd, WithoutHomeAMissingPasswordHomeIsPathNotFound) {
  // Root runs it as nobody; any other user as itself.
  const struct passwd* user = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
  if (user == nullptr) GTEST_SKIP() << "no password entry for the user to run as";
  const std::string missing = user->pw_dir;
  if (fs::exists(missing)) GTEST_SKIP() << "the password home " << missing << " exists here";
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "HOME empty" : "HOME unset");
    RunRequest call = request({daily, "touch", "ran"});
    if (std::optional<std::string> why = drop_privileges(call)) GTEST_SKIP() << *why;
    call.environment = without_home(call.environment, empty);
    RunResult result = run(call);
    expect_report(result.standard_output, "Path not found");
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }
}

// Shows the temporary home in place of the user's password home, in a mount
// namespace of the child's own, so the real home folder is never touched.
int bind_over_password_home(const std::string& folder) {
  const struct passwd* user = ::getpwuid(::getuid());
  if (user == nullptr || user->pw_dir == nullptr) return ENOENT;
  const std::string home = user->pw_dir;
  if (::getuid() != 0) {
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return errno;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  if (::mount(folder.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0) return errno;
  return 0;
}

TEST_F(EndToEnd, WithoutHomeTheLogLivesInThePasswordHome) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "HOME empty" : "HOME unset");
    fs::remove(log_);
    RunRequest call = request({daily, "touch", "ran"});
    call.environment = without_home(call.environment, empty);
    const std::string folder = home_;
    call.child_setup = [folder] { return bind_over_password_home(folder); };
    RunResult result = run_binary(call);
    if (result.setup_error != 0) {
      GTEST_SKIP() << "cannot put a temporary folder over the password home here: "
                   << describe(result);
    }
    EXPECT_TRUE(result.exited && result.exit_code == 0) << describe(result);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(file_bytes(log_), record("touch ran"));
    EXPECT_TRUE(fs::exists(tools_ / "ran"));
    fs::remove(tools_ / "ran");
  }
}

// --- The launch fails after the record -------------------------------------

TEST_F(EndToEnd, AnInterpreterThatCannotStartKeepsTheDaysRecord) {
  put_file(tools_ / "not a program", "just text\n", fs::perms(0644));
  const std::vector<std::string> interpreters = {
      "COMSPEC=" + (tools_ / "no such shell").string(),
      "COMSPEC=",
      "COMSPEC=" + (tools_ / "not a program").string(),
      "COMSPEC=" + tools_.string(),
      // Named as it stands, in the working folder: the PATH is not searched.
      "COMSPEC=sh",
  };
  for (const std::string& entry : interpreters) {
    SCOPED_TRACE(entry);
    fs::remove(log_);
    RunRequest call = request({daily, "touch", "ran"});
    call.environment.push_back(entry);
    RunResult result = run(call);
    expect_report(result.standard_output, "Illegal function call");
    EXPECT_EQ(file_bytes(log_), record("touch ran"));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));

    // The day's run is spent: a second call does nothing and says nothing.
    RunResult again = run(call);
    EXPECT_EQ(again.standard_output, "");
    EXPECT_EQ(file_bytes(log_), record("touch ran"));
  }
}

TEST_F(EndToEnd, TheFirstComspecEntryNamesTheInterpreter) {
  const fs::path first = tools_ / "first shell";
  const fs::path second = tools_ / "second shell";
  put_file(first,
           "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
               (tools_ / "arguments").string() + "'\n",
           fs::perms(0755));
  put_file(second, "#!/bin/sh\ntouch '" + (tools_ / "second ran").string() + "'\n",
           fs::perms(0755));
  RunRequest call = request({"00-00-0000 echo  Mixed Case "});
  call.environment.insert(call.environment.begin(), "comspec=" + second.string());
  call.environment.push_back("COMSPEC =" + second.string());
  call.environment.push_back("COMSPEC=" + first.string());
  call.environment.push_back("COMSPEC=" + second.string());
  RunResult result = run(call);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(file_bytes(tools_ / "arguments"),
            first.string() + std::string("\0-c\0echo  Mixed Case \0", 22));
  EXPECT_FALSE(fs::exists(tools_ / "second ran"));
  EXPECT_EQ(file_bytes(log_), record("echo  Mixed Case "));
}

TEST_F(EndToEnd, ACommandOver124CharactersIsRecordedButNeverRun) {
  for (std::size_t length : {124u, 125u, 300u}) {
    SCOPED_TRACE(length);
    fs::remove(log_);
    fs::remove(tools_ / "ran");
    std::string command = "touch ran #";
    command += std::string(length - command.size(), 'z');
    RunResult result = run({daily, command});
    EXPECT_EQ(file_bytes(log_), record(command));
    if (length <= 124) {
      EXPECT_EQ(result.standard_output, "");
      EXPECT_TRUE(fs::exists(tools_ / "ran"));
    } else {
      expect_report(result.standard_output, "Illegal function call");
      EXPECT_FALSE(fs::exists(tools_ / "ran"));
    }
  }
}

// The record line is the date, a blank and the command, and the longest
// line the log's reader takes is 32767 characters.
TEST_F(EndToEnd, ACommandWhoseRecordWouldNotReadBackIsNeverRecordedNorRun) {
  const std::string longest = "touch ran #" + std::string(32767 - 11 - 11, 'z');
  const std::vector<std::string> refused = {
      longest + "z",     "touch ran #" + std::string(93407, 'z'),
      "touch ran #\x1A", "touch ran \x1A #",
      "touch ran\n",     "touch ran\n\n"};
  for (const std::string& command : refused) {
    SCOPED_TRACE(testing::PrintToString(command.substr(0, 40)) + ", " +
                 std::to_string(command.size()) + " characters");
    RunResult result = run({daily, command});
    EXPECT_EQ(result.standard_output, runlatch_test::report("Illegal function call", "0401"));
    EXPECT_FALSE(fs::exists(log_));
    EXPECT_FALSE(fs::exists(tools_ / "ran"));
  }

  // The longest that reads back is recorded, and refused for its length;
  // the next call finds it, and a later command is recorded behind it.
  // (Whole logs are compared as truth values: they are too long to show.)
  RunResult first = run({daily, longest});
  expect_report(first.standard_output, "Illegal function call");
  EXPECT_TRUE(file_bytes(log_) == record(longest));
  RunResult again = run({daily, longest});
  EXPECT_EQ(again.standard_output, "");
  RunResult other = run({daily, "touch", "other"});
  EXPECT_EQ(other.standard_output, "");
  EXPECT_TRUE(fs::exists(tools_ / "other"));
  EXPECT_TRUE(file_bytes(log_) == record(longest) + record("touch other"));
}

}  // namespace
