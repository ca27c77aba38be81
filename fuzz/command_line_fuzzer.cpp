// The command tail, the cutting rule and the gates against a small model
// written from the rules, and a whole call on the fake machine against
// what the model says it must do.
//
// Input: one byte choosing the day's log (none, today's record of some
// command, another day's), then the command line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/launch.h"
#include "launcher/main_program.h"
#include "launcher/run_log.h"
#include "tests/core/fake_platform.h"

namespace {

using runlatch::FakePlatform;

const std::string today = "12-22-2026";

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "model and program differ: %s\n", what);
  std::abort();
}

// The tail: blanks at the front skipped; the text stops at the first CR
// or NUL; small letters a-z become capitals (unless the host hands the
// command over as typed), no other byte changes.
std::string model_tail(const std::string& line, bool capitals = true) {
  std::string tail;
  bool started = false;
  for (char byte : line) {
    if (byte == '\r' || byte == '\0') break;
    if (!started && byte == ' ') continue;
    started = true;
    tail += (capitals && byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 32) : byte;
  }
  return tail;
}

// Characters p to p+n-1, counted from 1, as far as they exist.
std::string model_cut(const std::string& text, std::size_t p, std::size_t n) {
  std::string part;
  for (std::size_t column = p; column < p + n && column >= 1 && column <= text.size(); ++column) {
    part += text[column - 1];
  }
  return part;
}

bool model_record(const std::string& line, const std::string& command) {
  return line.size() >= 11 + command.size() && line.compare(0, 10, today) == 0 &&
         line.compare(11, command.size(), command) == 0;
}

bool begins_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The text with each unpaired surrogate's three bytes (ED A0-BF, then a
// byte that goes on a character) as those of U+FFFD.
std::string model_log_form(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (static_cast<unsigned char>(text[i]) == 0xED && second >= 0xA0 && second <= 0xBF &&
        !begins_character(text[i + 2])) {
      text.replace(i, 3, "\xEF\xBF\xBD");
      i += 2;
    }
  }
  return text;
}

// The same call on a host whose command line is UTF-8 and goes over as
// typed: columns and the limit count the bytes that begin a character, and
// the log and the gate take the log's form.
void check_utf8_host(const std::string& typed, int log_choice) {
  const std::string as_typed = model_tail(typed, false);
  const std::string tail = model_log_form(model_tail(typed));
  std::size_t start = tail.size();
  for (std::size_t at = 0, characters = 0; at < tail.size(); ++at) {
    if (begins_character(tail[at]) && ++characters == 12) {
      start = at;
      break;
    }
  }
  const std::string command = tail.substr(start);
  const std::string launched_form = as_typed.substr(start);

  FakePlatform fake;
  fake.utf8 = true;
  fake.as_typed = true;
  fake.typed = typed;
  std::string log_before;
  if (log_choice == 1) log_before = today + " " + command.substr(0, 5) + "\r\n";
  if (log_choice == 2) log_before = "01-01-2000 " + command + "\r\n";
  if (log_choice != 0) fake.files[FakePlatform::log_path].bytes = log_before;
  if (runlatch::run_program(fake) != 0) broken("utf-8: exit code");

  const std::string date = tail.substr(0, 10);
  const bool usage = tail.compare(0, 1, "?") == 0;
  const bool passes = !usage && start < tail.size() && (date == "00-00-0000" || date == today);
  const bool unreadable = command.size() > 32767 - 11 ||
                          command.find('\x1A') != std::string::npos ||
                          (!command.empty() && command.back() == '\n');
  if (!passes || unreadable) {
    if (!fake.launched.empty()) broken("utf-8: launched past a gate");
    if (fake.log() != (log_choice == 0 ? std::nullopt : std::optional<std::string>(log_before))) {
      broken("utf-8: the log changed");
    }
    return;
  }
  const std::size_t mark = log_before.find('\x1A');
  const std::string stored = log_before.substr(0, std::min(mark, log_before.size() - 2));
  const bool recorded = log_choice == 1 && model_record(stored, command);
  if (recorded) {
    if (!fake.launched.empty()) broken("utf-8: launched a recorded command");
    return;
  }
  if (fake.log().value_or("").find(today + " " + command + "\r\n") == std::string::npos) {
    broken("utf-8: the record");
  }
  std::size_t characters = 0;
  for (char byte : launched_form) characters += begins_character(byte) ? 1 : 0;
  const bool launches = characters <= runlatch::max_command_length;
  if (launches != (fake.launched.size() == 1)) broken("utf-8: launch");
  if (launches && fake.launched[0].second != launched_form) broken("utf-8: the command launched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int log_choice = data[0] % 3;
  const std::string typed(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string tail = model_tail(typed);
  if (runlatch::command_tail(typed) != tail) broken("tail");
  for (std::size_t p : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{12}}) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{200}}) {
      if (p == 0) continue;  // columns are counted from 1
      if (runlatch::cut(tail, p, n) != model_cut(tail, p, n)) broken("cut");
    }
  }

  // The run gate on lines made from the input: the tail itself and the
  // tail behind today's date.
  if (tail.size() >= 12) {
    std::string command = model_cut(tail, 12, tail.size());
    for (const std::string& line : {tail, today + tail.substr(10), today + " " + command}) {
      if (runlatch::is_record_of_today(line, today, command) != model_record(line, command)) {
        broken("record test");
      }
    }
  }

  check_utf8_host(typed, log_choice);

  // A whole call.
  FakePlatform fake;
  fake.typed = typed;
  std::string log_before;
  if (log_choice == 1) log_before = today + " " + model_cut(tail, 12, 5) + "\r\n";
  if (log_choice == 2) log_before = "01-01-2000 " + model_cut(tail, 12, tail.size()) + "\r\n";
  if (log_choice != 0) fake.files[FakePlatform::log_path].bytes = log_before;
  if (runlatch::run_program(fake) != 0) broken("exit code");

  const std::string date = model_cut(tail, 1, 10);
  const std::string command = model_cut(tail, 12, tail.size());
  const bool usage = model_cut(tail, 1, 1) == "?";
  const bool passes = !usage && tail.size() >= 12 && (date == "00-00-0000" || date == today);
  if (usage != (fake.standard_output.find("Syntax:") != std::string::npos)) broken("usage screen");
  if (!passes) {
    if (!fake.launched.empty() || fake.opens != 0) broken("a call past no gate touched something");
    if (fake.log() != (log_choice == 0 ? std::nullopt : std::optional<std::string>(log_before))) {
      broken("the log changed");
    }
    return 0;
  }
  // A command whose record line would not read back as that same line (too
  // long for the reader, a Ctrl-Z, which ends the text, or an LF last, which
  // makes the line end's CR data) is refused before the log is touched.
  const bool unreadable = command.size() > 32767 - 11 ||
                          command.find('\x1A') != std::string::npos ||
                          (!command.empty() && command.back() == '\n');
  if (unreadable) {
    if (!fake.launched.empty() || fake.opens != 0) broken("an unreadable record touched something");
    if (fake.log() != (log_choice == 0 ? std::nullopt : std::optional<std::string>(log_before))) {
      broken("the log changed for an unreadable record");
    }
    if (fake.direct_output.find("Illegal function call") == std::string::npos) {
      broken("the refusal of an unreadable record");
    }
    return 0;
  }
  // The stored line holds no CR or NUL (the tail ends before them), but it
  // may hold a Ctrl-Z, which ends the text.
  const std::size_t mark = log_before.find('\x1A');
  const std::string stored = log_before.substr(0, std::min(mark, log_before.size() - 2));
  bool recorded = log_choice == 1 && model_record(stored, command);
  std::string log_after = log_before;
  if (!recorded) {
    std::string record = today + " " + command + "\r\n";
    // at the first Ctrl-Z among the last 128 bytes, else at the end
    std::size_t from = log_before.size() > 128 ? log_before.size() - 128 : 0;
    std::size_t at = std::min(log_before.find('\x1A', from), log_before.size());
    if (log_after.size() < at + record.size()) log_after.resize(at + record.size());
    log_after.replace(at, record.size(), record);
  }
  if (fake.log() != log_after) broken("the log after the call");
  const bool launches = !recorded && command.size() <= runlatch::max_command_length;
  if (launches != (fake.launched.size() == 1)) broken("launch");
  if (launches && fake.launched[0].second != command) broken("the command launched");
  const bool refused = !recorded && !launches;
  if (refused != (fake.direct_output.find("Illegal function call") != std::string::npos)) {
    broken("the refusal of a long command");
  }
  return 0;
}
