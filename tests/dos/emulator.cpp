/*
 * Starts an emulator in a forked child, polls it and clears up its process group: start_emulator,
 * wait_until and end_group are called in that order, and wait_until's result goes to end_group, so
 * that the child is reaped once.
 */
#include "emulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace runlatch_dos_test {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string batch_of(const std::vector<std::string>& lines) {
  std::string batch = "@echo off\r\n";
  for (const std::string& line : lines) batch += line + "\r\n";
  return batch;
}

pid_t start_emulator(const char* const argv[], const std::function<void()>& prepare) {
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::setsid();  // a group of its own, killed whole at the limit
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Runs with the handles already on the null device, so nothing it prints is seen.
    if (prepare) prepare();
    ::execvp(argv[0], const_cast<char**>(argv));
    ::_exit(127);
  }
  return child;
}

bool wait_until(pid_t child, std::chrono::steady_clock::time_point deadline, int& status,
                const std::function<void()>& between) {
  // A deadline already past gives false without a look at the child, and `status` stays as it was.
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return true;
    if (between) between();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void end_group(pid_t child, bool ended) {
  ::kill(-child, SIGKILL);
  // After true from wait_until the child is already reaped, and its id must not be waited for
  // again.
  if (!ended) ::waitpid(child, nullptr, 0);
}

}  // namespace runlatch_dos_test
