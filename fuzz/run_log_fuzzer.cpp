// The run-log reader and the append position against a small model of the
// text-file rules, written from the rules rather than from the reader.
//
// Input: one byte (its low five bits the command length n less 1, its top
// three the largest read the machine gives), n command bytes, then the run
// log's bytes. The input's length chooses how much line storage the
// machine offers. The search for the command is made by every kernel this
// processor runs, and by none.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/line_scan.h"
#include "launcher/run_log.h"
#include "launcher/text_file.h"
#include "tests/core/fake_platform.h"

namespace {

using runlatch::FakePlatform;

constexpr char today[] = "12-22-2026";

// The model reads the text in two passes: first it marks what each byte
// is, then it cuts the text at the line ends.
//   - The text ends before the first Ctrl-Z.
//   - A CR ends a line, unless the byte before it is an LF that is data.
//   - An LF right after a CR that ended a line is swallowed; every other
//     LF is data.
//   - NUL is dropped wherever it stands; it still breaks "right after".
//   - Bytes after the last line end form one more line, even when they
//     are all dropped.
struct Model {
  std::vector<std::string> lines;
};

Model model_lines(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1A'));
  enum Kind { data, line_end, swallowed, dropped };
  std::vector<Kind> kinds(text.size(), data);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char byte = text[i];
    bool after_data_lf = i > 0 && text[i - 1] == '\n' && kinds[i - 1] == data;
    bool after_line_end = i > 0 && kinds[i - 1] == line_end;
    if (byte == '\r') kinds[i] = after_data_lf ? data : line_end;
    if (byte == '\n' && after_line_end) kinds[i] = swallowed;
    if (byte == '\0') kinds[i] = dropped;
  }
  Model model;
  std::string line;
  bool open = false;  // bytes seen since the last line end
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (kinds[i]) {
      case data:
        line += text[i];
        open = true;
        break;
      case dropped:
        open = true;
        break;
      case line_end:
        model.lines.push_back(line);
        line.clear();
        open = false;
        break;
      case swallowed:
        break;
    }
  }
  if (open) model.lines.push_back(line);
  return model;
}

// A record of today for the command: the date in columns 1-10 and the
// command in the columns from 12 on; column 11 and what follows the
// command are not looked at.
bool model_record(const std::string& line, const std::string& command) {
  if (line.size() < 11 + command.size()) return false;
  for (std::size_t i = 0; i < 10; ++i) {
    if (line[i] != today[i]) return false;
  }
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (line[11 + i] != command[i]) return false;
  }
  return true;
}

// Where an append starts: at the first Ctrl-Z among the last 128 bytes,
// else at the end.
std::size_t model_append_at(const std::string& bytes) {
  std::size_t from = bytes.size() > 128 ? bytes.size() - 128 : 0;
  std::size_t mark = bytes.find('\x1A', from);
  return mark == std::string::npos ? bytes.size() : mark;
}

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "model and program differ: %s\n", what);
  std::abort();
}

struct Shape {
  std::size_t read_limit = 0;  // 0: whole blocks
  std::size_t storage = 32767;
};

FakePlatform machine(const std::string& log, const Shape& shape) {
  FakePlatform fake;
  fake.files[FakePlatform::log_path].bytes = log;
  fake.read_limit = shape.read_limit;
  fake.offered_line_storage = shape.storage;
  return fake;
}

// Reads every line with the program's reader, carefully line by line or
// with the scan that tests lines where they lie; the report when it ended
// the program (a line over a limit), else empty.
std::string read_all(const std::string& log, const Shape& shape, bool in_place,
                     std::vector<std::string>& lines) {
  FakePlatform fake = machine(log, shape);
  runlatch::RunTime run_time(fake);
  runlatch::OpenFileTable files;
  run_time.attach_open_files(files);
  try {
    runlatch::TextFile file(run_time, files);
    file.open_for_input(FakePlatform::log_path, runlatch::Step::find_open);
    if (in_place) {
      auto keep = [&](std::string_view line) {
        lines.emplace_back(line);
        return false;
      };
      auto any = [](std::string_view) { return true; };
      runlatch::find_line(file, runlatch::line_scan::Sought{}, any, keep,
                          runlatch::Step::find_at_end, runlatch::Step::find_read_line);
    } else {
      while (!file.at_end_of_text(runlatch::Step::find_at_end)) {
        lines.emplace_back(file.read_line(runlatch::Step::find_read_line));
      }
    }
    file.close(runlatch::Step::find_close);
  } catch (const runlatch::ProcessExit&) {
    if (fake.direct_output.empty()) broken("no report");
    return fake.direct_output;
  }
  if (fake.open_handles != 0) broken("handle left open");
  return {};
}

// The lines that the scan with the search for the command lets through to
// its test, with the search made by `kernel` (none: the walk alone) and the
// input in blocks of `block` bytes: every line that holds the command from
// column 12, in order; the report when a line over a limit ended it.
std::string searched_lines(const std::string& log, const Shape& shape, const std::string& command,
                           const runlatch::line_scan::SearchKernel* kernel, std::size_t block,
                           std::vector<std::string>& lines) {
  FakePlatform fake = machine(log, shape);
  fake.input_block = block;
  runlatch::RunTime run_time(fake);
  runlatch::OpenFileTable files;
  run_time.attach_open_files(files);
  try {
    runlatch::TextFile file(run_time, files);
    file.open_for_input(FakePlatform::log_path, runlatch::Step::find_open);
    auto keep = [&](std::string_view line) {
      lines.emplace_back(line);
      return false;
    };
    auto holds = [&](std::string_view line) {
      return line.size() >= 11 + command.size() && line.substr(11, command.size()) == command;
    };
    runlatch::line_scan::scan_lines<runlatch::line_scan::controls>(
        file, runlatch::line_scan::Sought{11, command}, holds, keep, runlatch::Step::find_at_end,
        runlatch::Step::find_read_line, {kernel, false});
    file.close(runlatch::Step::find_close);
  } catch (const runlatch::ProcessExit&) {
    return fake.direct_output;
  }
  if (fake.open_handles != 0) broken("handle left open by the search");
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t n = 1 + data[0] % 32;
  if (size < 1 + n) return 0;
  const std::size_t read_limits[] = {0, 1, 2, 3, 7, 63, 64, 65};
  const std::size_t storages[] = {32767, 126, 1000};
  const Shape shape{read_limits[data[0] / 32], storages[size % 3]};
  const std::string command(reinterpret_cast<const char*>(data) + 1, n);
  const std::string log(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n);

  Model model = model_lines(log);
  // The first line over a limit ends the program: beyond 32767 characters
  // run-time error 5, beyond the storage offered 14, whichever comes first.
  const char* expected_report = nullptr;
  for (const std::string& line : model.lines) {
    if (line.size() > 32767 && shape.storage >= 32767) {
      expected_report = "Illegal function call";
      break;
    }
    if (line.size() > shape.storage) {
      expected_report = "Out of string space";
      break;
    }
  }

  std::vector<std::string> lines;
  std::string report = read_all(log, shape, false, lines);
  if (report.empty() != (expected_report == nullptr)) broken("line limit");
  if (expected_report && report.find(expected_report) == std::string::npos) broken("report");
  if (report.empty() && lines != model.lines) broken("lines");

  std::vector<std::string> in_place;
  if (read_all(log, shape, true, in_place) != report) broken("in-place scan: report");
  if (in_place != lines) broken("in-place scan: lines");

  // The search, by every kernel this processor runs and by none, in the
  // host's large blocks and in the fake's: the lines it lets through are
  // the model's lines that hold the command, up to any line over a limit.
  {
    std::vector<std::string> holding;
    std::string expected_search_report;
    for (const std::string& line : model.lines) {
      if (line.size() > shape.storage || line.size() > 32767) {
        expected_search_report = report;
        break;
      }
      if (line.size() >= 11 + command.size() && line.compare(11, command.size(), command) == 0) {
        holding.push_back(line);
      }
    }
    std::vector<const runlatch::line_scan::SearchKernel*> kernels{nullptr};
    runlatch::line_scan::SearchKernels usable = runlatch::line_scan::usable_kernels();
    for (std::size_t i = 0; i < usable.count; ++i) kernels.push_back(usable.kernel[i]);
    for (const runlatch::line_scan::SearchKernel* kernel : kernels) {
      for (std::size_t block : {std::size_t{512}, std::size_t{65536}}) {
        std::vector<std::string> searched;
        if (searched_lines(log, shape, command, kernel, block, searched) !=
            expected_search_report) {
          broken("search: report");
        }
        if (searched != holding) broken("search: lines");
      }
    }
  }

  // The scan's answer: a record before any line over a limit, else the
  // report of that line.
  bool expected = false;
  bool ends_in_report = false;
  for (const std::string& line : model.lines) {
    if (line.size() > shape.storage || line.size() > 32767) {
      ends_in_report = true;
      break;
    }
    if (model_record(line, command)) {
      expected = true;
      break;
    }
  }
  {
    FakePlatform fake = machine(log, shape);
    runlatch::RunTime run_time(fake);
    runlatch::OpenFileTable files;
    run_time.attach_open_files(files);
    try {
      bool found = runlatch::find_run_record(run_time, files, FakePlatform::log_path, command);
      if (ends_in_report) broken("scan: no report");
      if (found != expected) broken("scan");
    } catch (const runlatch::ProcessExit&) {
      if (!ends_in_report) broken("scan: a report");
      if (fake.direct_output != report) broken("scan: another report");
    }
    if (fake.log() != log) broken("the scan changed the log");
  }

  // The append: written from the model's position on, nothing before it
  // changed, nothing cut off behind it.
  {
    FakePlatform fake = machine(log, shape);
    runlatch::RunTime run_time(fake);
    runlatch::OpenFileTable files;
    run_time.attach_open_files(files);
    runlatch::append_run_record(run_time, files, FakePlatform::log_path, command);
    std::string record = std::string(today) + " " + command + "\r\n";
    std::string expected_log = log;
    std::size_t at = model_append_at(log);
    if (expected_log.size() < at + record.size()) expected_log.resize(at + record.size());
    expected_log.replace(at, record.size(), record);
    if (fake.log() != expected_log) broken("append");
    if (fake.open_handles != 0) broken("handle left open after the append");
  }
  return 0;
}
