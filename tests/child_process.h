// Starting the real program as a child process for the tests that need
// real processes: many copies at once, a low file-handle limit, a closed
// standard output. Linux only.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace runlatch_test {

struct Child {
  std::string binary;
  std::vector<std::string> arguments;  // behind the program's name
  std::vector<std::string> environment;
  std::string output_path = "/dev/null";  // standard output and error
  bool close_input = false;
  bool close_output = false;  // standard output closed when the program starts
  bool broken_output = false; // standard output a pipe that nobody reads
  long file_limit = -1;       // RLIMIT_NOFILE in the child, when set
  int gate = -1;              // read end of a pipe: the child starts at its end of file
  int gate_writer = -1;       // the write end, closed in the child
  std::string working_folder;
};

// Forks and executes the program; returns the child's id. Everything is
// prepared before fork, so that the child only makes system calls.
inline pid_t start_child(const Child& child) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(child.binary.c_str()));
  for (const std::string& argument : child.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : child.environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (child.gate_writer >= 0) ::close(child.gate_writer);
  if (child.gate >= 0) {
    char byte;
    while (::read(child.gate, &byte, 1) != 0 && errno == EINTR) {
    }
  }
  int out = ::open(child.output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::close_range(3, ~0U, 0);
  if (!child.working_folder.empty() && ::chdir(child.working_folder.c_str()) != 0) ::_exit(126);
  if (child.close_input) ::close(0);
  if (child.close_output) ::close(1);
  if (child.broken_output) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) ::_exit(126);
    ::dup2(pipe_ends[1], 1);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
  }
  if (child.file_limit >= 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(child.file_limit);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// The child's wait status.
inline int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline bool file_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string make_temp_folder() {
  char name[] = "/tmp/runlatch-test-XXXXXX";
  const char* made = ::mkdtemp(name);
  return made != nullptr ? made : "";
}

inline void remove_tree(const std::string& path) {
  if (path.empty()) return;
  std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) {
  }
}

// Today's date as the run log writes it.
inline std::string today() {
  std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

// The environment of a test call: the given home folder, a path to find
// the shell's tools, nothing else.
inline std::vector<std::string> environment_for(const std::string& home) {
  return {"HOME=" + home, "PATH=/usr/bin:/bin"};
}

// The report line of a run-time error at a step, as the program writes it.
inline std::string report(const std::string& message, const std::string& step) {
  return "\r\n" + message + " in module RUNLATCH at address 0000:" + step + "\r\n";
}

}  // namespace runlatch_test
