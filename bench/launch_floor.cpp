// The least a durable launch can cost: the record appended to the log,
// the log's data put on the disk (fdatasync), the log closed, then
// `/bin/sh -c COMMAND` started with posix_spawn and waited for. With
// `--new`, the log is made by this call, as a first launch makes it, and
// its folder is put on the disk too (fsync), so that the new name lasts.
// Nothing is read, locked or checked.
//
//   launch_floor [--new] LOG RECORD COMMAND
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  bool made = argc > 1 && std::strcmp(argv[1], "--new") == 0;
  const int first = made ? 2 : 1;  // the log's path
  if (argc != first + 3) return 2;
  const std::string path = argv[first];
  const std::string record = std::string(argv[first + 1]) + "\r\n";
  char* command = argv[first + 2];

  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (made ? O_CREAT | O_EXCL : 0);
  int log = ::open(path.c_str(), flags, 0666);
  if (log < 0) return 2;
  if (::write(log, record.data(), record.size()) != static_cast<ssize_t>(record.size())) return 2;
  if (::fdatasync(log) != 0) return 2;
  if (::close(log) != 0) return 2;
  if (made) {
    std::string folder = path.substr(0, path.rfind('/') + 1);
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || ::fsync(directory) != 0) return 2;
    ::close(directory);
  }

  char shell[] = "/bin/sh";
  char option[] = "-c";
  char* child_argv[] = {shell, option, command, nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, shell, nullptr, nullptr, child_argv, environ) != 0) return 2;
  int status = 0;
  if (::waitpid(child, &status, 0) < 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
