// The run log's scan in pieces, on this host, over logs in the page cache:
// the reads alone, the line reading alone, the whole scan, the scan with
// each search kernel this processor runs (and with the walk alone), and the
// date read at every tested line, against the conversion it replaces.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "launcher/line_scan.h"
#include "launcher/main_program.h"
#include "launcher/run_log.h"
#include "launcher/text_file.h"
#include "platform/posix/posix_platform.h"
#include "runtime/run_time.h"

namespace {

using namespace runlatch;

// Set once by main, before any benchmark runs. The logs are made in it, and it also serves as
// HOME, so the run log's path falls inside it.
std::string folder;

// Records of past days, then today's record of TRUE: 46 bytes a line.
std::string make_log(long records) {
  std::string path = folder + "/log" + std::to_string(records);
  struct stat status {};
  // A log is named for its record count and made once. Google Benchmark calls a benchmark function
  // several times to settle the iteration count, and later calls stop here.
  if (::stat(path.c_str(), &status) == 0) return path;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  char line[64];
  // One short of `records`, as today's record makes up the count. Being last, it is found only
  // after every other line has been passed.
  for (long i = 0; i + 1 < records; ++i) {
    // Both remainders keep the fields at their width, and so the line at 46 bytes: i = 27 gives
    // day 28, i = 28 gives day 01 again.
    std::snprintf(line, sizeof line, "01-%02ld-2020 RUN NIGHTLY BACKUP JOB NO %07ld\r\n",
                  i % 28 + 1, i % 10000000);
    std::fputs(line, out);
  }
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  std::fprintf(out, "%s TRUE\r\n", today_date_string(platform).c_str());
  std::fclose(out);
  return path;
}

// The run log's path is the home folder's RUNLATCH.LOG.
void use_as_run_log(const std::string& path) {
  std::string log = folder + "/RUNLATCH.LOG";
  ::unlink(log.c_str());
  // A hard link gives the same file a second name, so no bytes are copied and the cached pages
  // serve both. link() fails on a name that exists, hence the unlink before it.
  if (::link(path.c_str(), log.c_str()) != 0) std::abort();
}

void BM_ReadBlocks(benchmark::State& state) {
  std::string path = make_log(state.range(0));
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  static char block[PosixPlatform::input_block];
  for (auto _ : state) {
    OpenResult file = platform.open_file(path, OpenAccess::read_only);
    while (platform.read_file(file.handle, block, sizeof block).count != 0) {
    }
    platform.close_file(file.handle);
  }
  // Counted in records rather than bytes, so that the rates of the reads, the line reading and the
  // scans compare directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadLines(benchmark::State& state) {
  std::string path = make_log(state.range(0));
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  RunTime run_time(platform);
  OpenFileTable files;
  std::string_view line;
  for (auto _ : state) {
    TextFile log(run_time, files);
    log.open_for_input(path, Step::find_open);
    while (!log.at_end_of_text(Step::find_at_end)) line = log.read_line(Step::find_read_line);
    log.close(Step::find_close);
    // Only the pointer is handed over, after the close; the line's bytes are not read again.
    benchmark::DoNotOptimize(line.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FindRunRecord(benchmark::State& state) {
  // The link must stand before the loop, since the scan opens the log by the path that
  // run_log_path gives.
  use_as_run_log(make_log(state.range(0)));
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  RunTime run_time(platform);
  OpenFileTable files;
  const std::string path = run_log_path(platform);
  for (auto _ : state) {
    bool found = find_run_record(run_time, files, path, "TRUE");
    if (!found) state.SkipWithError("today's record not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The scan of find_run_record for "TRUE", with the search made by `kernel`
// (none: the walk alone).
void BM_Search(benchmark::State& state, const line_scan::SearchKernel* kernel) {
  std::string path = make_log(state.range(0));
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  RunTime run_time(platform);
  OpenFileTable files;
  const std::string command = "TRUE";
  // Read once, outside the timed loop, so these figures hold no date reads of the benchmark's own.
  const std::string today = today_date_string(platform);
  for (auto _ : state) {
    TextFile log(run_time, files);
    log.open_for_input(path, Step::find_open);
    // The command alone is tested first. A past line has "RUN " where "TRUE" is sought, so it
    // fails here and its date is never compared.
    auto may_be_record = [&](std::string_view line) { return has_command_part(line, command); };
    auto is_record = [&](std::string_view line) {
      return is_record_of_today(line, today, command);
    };
    // Columns count from 1 and offsets from 0: column 12 is offset 11.
    bool found = line_scan::scan_lines<line_scan::controls>(
        log, line_scan::Sought{command_column - 1, command}, may_be_record, is_record,
        Step::find_at_end, Step::find_read_line, {kernel, false});
    log.close(Step::find_close);
    if (!found) state.SkipWithError("today's record not found");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Today(benchmark::State& state) {
  char* argv[] = {nullptr};
  PosixPlatform platform(0, argv);
  Platform& host = platform;
  for (auto _ : state) benchmark::DoNotOptimize(host.today());
}

// The baseline for BM_Today: the clock read and converted to local time on every turn.
void BM_TimeAndLocaltime(benchmark::State& state) {
  for (auto _ : state) {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    benchmark::DoNotOptimize(local);
  }
}

// About 46 KB and 46 MB of log.
BENCHMARK(BM_ReadBlocks)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLines)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindRunRecord)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Today);
BENCHMARK(BM_TimeAndLocaltime);

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp writes the folder's name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/runlatch-scan-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  folder = pattern;
  ::setenv("HOME", folder.c_str(), 1);
  line_scan::SearchKernels usable = line_scan::usable_kernels();
  // One turn more than there are kernels: with two, i = 0 and 1 take them and i = 2 passes null,
  // the walk alone.
  for (std::size_t i = 0; i <= usable.count; ++i) {
    const line_scan::SearchKernel* kernel = i < usable.count ? usable.kernel[i] : nullptr;
    std::string name = std::string("BM_Search/") + (kernel ? kernel->name : "walk");
    benchmark::RegisterBenchmark(name.c_str(), BM_Search, kernel)
        ->Arg(1000000)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // These names follow the sizes given to Arg. A new size needs its log listed here too, or rmdir
  // fails on a folder that is not empty. A log that a filter kept from being made is simply not
  // there to unlink.
  for (const char* name : {"/log1000", "/log1000000", "/RUNLATCH.LOG"}) {
    ::unlink((folder + name).c_str());
  }
  ::rmdir(folder.c_str());
  return 0;
}
