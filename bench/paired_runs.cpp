// Times two commands in pairs, one right after the other, alternating which
// goes first, and prints the median time of each and the median of the
// ratios of the pairs. Neither command's output is kept.
//
//   paired_runs RUNS WARMUP FIRST... -- SECOND...
#include <fcntl.h>
#include <spawn.h>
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

double run_once(char** argv) {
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
    std::fprintf(stderr, "usage: paired_runs RUNS WARMUP FIRST... -- SECOND...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  int warmup = std::atoi(argv[2]);
  char** first = argv + 3;
  char** second = nullptr;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      argv[i] = nullptr;
      second = argv + i + 1;
      break;
    }
  }
  if (second == nullptr || *second == nullptr || runs < 1) return 2;
  for (int i = 0; i < warmup; ++i) {
    run_once(first);
    run_once(second);
  }
  std::vector<double> a, b, ratios;
  for (int i = 0; i < runs; ++i) {
    double x, y;
    if (i % 2 == 0) {
      x = run_once(first);
      y = run_once(second);
    } else {
      y = run_once(second);
      x = run_once(first);
    }
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(x / y);
  }
  // first's median, second's median, median ratio, in ms.
  std::printf("%.3f %.3f %.3f\n", median(a), median(b), median(ratios));
  return 0;
}
