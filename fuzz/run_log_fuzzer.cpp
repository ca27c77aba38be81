// The run-log reader and the append position against a small model of the
// text-file rules, written from the rules rather than from the reader.
//
// Input: one byte n (command length, at least 1), n command bytes, then the
// run log's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/run_log.h"
#include "launcher/text_file.h"
#include "tests/fake_platform.h"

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

FakePlatform machine(const std::string& log) {
  FakePlatform fake;
  fake.files[FakePlatform::log_path].bytes = log;
  return fake;
}

// Reads every line with the program's reader; false when it ended the
// program (a line over its limit).
bool read_all(const std::string& log, std::vector<std::string>& lines) {
  FakePlatform fake = machine(log);
  runlatch::RunTime run_time(fake);
  runlatch::OpenFileTable files;
  run_time.attach_open_files(files);
  try {
    runlatch::TextFile file(run_time, files);
    file.open_for_input(FakePlatform::log_path, runlatch::Step::find_open);
    std::string line;
    while (!file.at_end_of_text(runlatch::Step::find_at_end)) {
      line = file.read_line(runlatch::Step::find_read_line);
      lines.push_back(line);
    }
    file.close(runlatch::Step::find_close);
  } catch (const runlatch::ProcessExit&) {
    if (fake.direct_output.find("Illegal function call") == std::string::npos) broken("report");
    return false;
  }
  if (fake.open_handles != 0) broken("handle left open");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t n = 1 + data[0] % 32;
  if (size < 1 + n) return 0;
  const std::string command(reinterpret_cast<const char*>(data) + 1, n);
  const std::string log(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n);

  Model model = model_lines(log);
  bool too_long = false;
  for (const std::string& line : model.lines) too_long = too_long || line.size() > 32767;

  std::vector<std::string> lines;
  bool whole = read_all(log, lines);
  if (whole == too_long) broken("line limit");
  if (whole && lines != model.lines) broken("lines");
  if (!whole) return 0;

  // The scan's answer.
  bool expected = false;
  for (const std::string& line : model.lines) expected = expected || model_record(line, command);
  {
    FakePlatform fake = machine(log);
    runlatch::RunTime run_time(fake);
    runlatch::OpenFileTable files;
    run_time.attach_open_files(files);
    bool found = runlatch::find_run_record(run_time, files, command);
    if (found != expected) broken("scan");
    if (fake.log() != log) broken("the scan changed the log");
  }

  // The append: written from the model's position on, nothing before it
  // changed, nothing cut off behind it.
  {
    FakePlatform fake = machine(log);
    runlatch::RunTime run_time(fake);
    runlatch::OpenFileTable files;
    run_time.attach_open_files(files);
    runlatch::append_run_record(run_time, files, command);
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
