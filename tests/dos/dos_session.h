// One DOSBox session for the tests of RUNLATCH.EXE: a temporary folder
// holding the program and the test programs, mounted as a drive, and a
// batch file run in it. What a session leaves there (the run log,
// redirected output, what the test programs wrote) is read afterwards.
#pragma once

#include <string>
#include <vector>

namespace runlatch_dos_test {

// The date every session runs on, as the program writes it.
inline constexpr char today[] = "03-04-2026";

struct SessionOptions {
  char drive = 'C';           // the letter the folder is mounted as
  bool unprivileged = false;  // run as an ordinary user, so that file modes count
  int time_limit_ms = 30000;
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& folder() const { return folder_; }
  void write(const std::string& name, const std::string& bytes, int mode = 0644);
  bool exists(const std::string& name) const;
  std::string read(const std::string& name) const;
  void make_folder(const std::string& name);
  // The mounted folder's own mode, for a folder in which nothing new can
  // be created (with SessionOptions::unprivileged).
  void set_folder_mode(int mode);

  // Runs the batch lines (after "@echo off") in a session of its own; true
  // when it ended by itself within the time limit.
  bool run(const std::vector<std::string>& lines, const SessionOptions& options = {});

 private:
  std::string folder_;
};

// The records that the interpreter stand-in appended to RECEIVED.BIN.
struct Received {
  std::string first_block;               // 16 bytes of the first default file-control block
  std::string second_block;              // 16 bytes of the second
  std::string tail;                      // the count byte, the text and the CR
  std::vector<std::string> environment;  // "NAME=value", in order
  bool break_checking = false;
  unsigned paragraphs = 0;  // the memory it was given, from its own segment on
};
std::vector<Received> parse_received(const std::string& bytes);

// The text screen that SCREEN.COM wrote: 25 rows of 80 characters, the
// attributes, the cursor.
struct Screen {
  std::vector<std::string> rows;
  std::string attributes;
  int cursor_row = -1;
  int cursor_column = -1;
};
Screen parse_screen(const std::string& bytes);

}  // namespace runlatch_dos_test
