// Times two commands in pairs, one right after the other, alternating which
// goes first, and prints the median time of each and the median of the
// ratios of the pairs. Neither command's output is kept. Outside the time,
// before each run of the first command and of the second, its file is
// removed (`--fresh`) or cut back to the size it had at the start
// (`--trim`), so that each run finds it as the first did; `-` names none.
//
//   paired_runs RUNS WARMUP [--fresh|--trim PATH PATH] FIRST... -- SECOND...
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

const char* kept[2] = {nullptr, nullptr};
bool trim = false;
off_t kept_size[2] = {0, 0};

double run_once(char** argv, int which) {
  if (kept[which] != nullptr) {
    if (trim ? ::truncate(kept[which], kept_size[which]) != 0
             : ::unlink(kept[which]) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "cannot prepare %s\n", kept[which]);
      std::exit(1);
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  return double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(
        stderr,
        "usage: paired_runs RUNS WARMUP [--fresh|--trim PATH PATH] FIRST... -- SECOND...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  int warmup = std::atoi(argv[2]);
  int from = 3;
  if (std::strcmp(argv[3], "--fresh") == 0 || std::strcmp(argv[3], "--trim") == 0) {
    trim = std::strcmp(argv[3], "--trim") == 0;
    for (int i = 0; i < 2; ++i) {
      kept[i] = std::strcmp(argv[4 + i], "-") == 0 ? nullptr : argv[4 + i];
      if (kept[i] == nullptr) continue;
      struct stat status {};
      if (trim && ::stat(kept[i], &status) != 0) return 2;
      kept_size[i] = status.st_size;
    }
    from = 6;
  }
  char** first = argv + from;
  char** second = nullptr;
  for (int i = from; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      argv[i] = nullptr;
      second = argv + i + 1;
      break;
    }
  }
  if (second == nullptr || *second == nullptr || runs < 1) return 2;
  for (int i = 0; i < warmup; ++i) {
    run_once(first, 0);
    run_once(second, 1);
  }
  std::vector<double> a, b, ratios;
  for (int i = 0; i < runs; ++i) {
    double x, y;
    if (i % 2 == 0) {
      x = run_once(first, 0);
      y = run_once(second, 1);
    } else {
      y = run_once(second, 1);
      x = run_once(first, 0);
    }
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(x / y);
  }
  // The files are left as they were found.
  for (int i = 0; i < 2 && trim; ++i) {
    if (kept[i] != nullptr && ::truncate(kept[i], kept_size[i]) != 0) return 1;
  }
  // first's median, second's median, median ratio, in ms.
  std::printf("%.3f %.3f %.3f\n", median(a), median(b), median(ratios));
  return 0;
}
