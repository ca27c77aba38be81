// TextFile: the line reader, the append position and the output buffer.
#include "launcher/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "fake_platform.h"

namespace runlatch {
namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

constexpr const char* path = FakePlatform::log_path;

// Gives a test a machine of its own: a fake host with one file at path, a run time on that host,
// and a table of open files. Attaching the table lets the run time close whatever is still open
// when the program ends.
struct Reader {
  explicit Reader(const std::string& bytes) {
    fake.files[path].bytes = bytes;
    run_time.attach_open_files(files);
  }
  // Asks for the end of the text before each read, because read_line raises a run-time error
  // there. An empty file, or one that begins with Ctrl-Z, therefore gives no lines. A run-time
  // error leaves as ProcessExit and skips the close below.
  Lines read_all() {
    TextFile file(run_time, files);
    file.open_for_input(path, Step::find_open);
    Lines lines;
    std::string line;
    while (!file.at_end_of_text(Step::find_at_end)) {
      line = file.read_line(Step::find_read_line);
      lines.push_back(line);
    }
    file.close(Step::find_close);
    return lines;
  }
  // run_time is built on fake, so fake has to be declared ahead of it.
  FakePlatform fake;
  RunTime run_time{fake};
  OpenFileTable files;
};

struct LineCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

class LineReader : public testing::TestWithParam<LineCase> {};

TEST_P(LineReader, SplitsTheTextIntoLines) {
  Reader reader(GetParam().bytes);
  EXPECT_EQ(reader.read_all(), GetParam().lines);
  EXPECT_EQ(reader.fake.open_handles, 0);
  // read_sizes records the sizes asked for, not the bytes received, so the short block at the end
  // counts as 512 too.
  for (std::size_t size : reader.fake.read_sizes) EXPECT_EQ(size, 512u);
}

// Behind 511 characters a CR is byte 512 of the file and its LF opens the second block. Behind 510
// both fit in the first block, and the byte after them opens the second.
const std::string x511(511, 'x');
const std::string x510(510, 'x');
// The longest line that reads without a run-time error; one more character raises it.
const std::string long_line(32767, 'L');

// CR ends a line and takes a directly following LF with it, so A CR CR LF B gives A, an empty line
// and B. An LF without a CR before it is data, and a CR right after such an LF is data too. NULs
// are dropped, yet a NUL alone after the last line end still makes an empty line. Ctrl-Z ends the
// text wherever it stands. Literals holding NULs need the s suffix, or they would end at the first
// NUL; those with \x1A are split where a following letter would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LineReader,
    testing::Values(LineCase{"empty", "", {}}, LineCase{"cr_lf", "A\r\nB\r\n", {"A", "B"}},
                    LineCase{"empty_line", "\r\n", {""}},
                    LineCase{"cr_cr_lf", "A\r\r\nB\r\n", {"A", "", "B"}},
                    LineCase{"cr_then_other_byte", "A\rB\r\n", {"A", "B"}},
                    LineCase{"cr_last", "A\r", {"A"}},
                    LineCase{"lf_alone_is_data", "A\nB\r\n", {"A\nB"}},
                    LineCase{"lf_only_file_is_one_line", "A\nB\nC\n", {"A\nB\nC\n"}},
                    LineCase{"lf_runs_are_data", "A\n\nB\r\n", {"A\n\nB"}},
                    LineCase{"lf_cr_stays_in_line", "A\n\rB\r\nC", {"A\n\rB", "C"}},
                    LineCase{"lf_cr_then_cr_lf", "A\n\r\r\nB", {"A\n\r", "B"}},
                    LineCase{"nul_dropped", "\0A\0B\0\r\nC"s, {"AB", "C"}},
                    LineCase{"nul_alone_is_an_empty_line", "A\r\n\0"s, {"A", ""}},
                    LineCase{"ctrl_z_first",
                             "\x1A"
                             "A\r\nB\r\n",
                             {}},
                    LineCase{"ctrl_z_last", "A\r\nB\r\n\x1A", {"A", "B"}},
                    LineCase{"ctrl_z_mid_line",
                             "A\r\nB\x1A"
                             "C\r\nD\r\n",
                             {"A", "B"}},
                    LineCase{"ctrl_z_after_cr", "A\r\x1A\nB", {"A"}},
                    LineCase{"last_line_without_cr_lf", "A\r\nB", {"A", "B"}},
                    LineCase{"cr_lf_across_blocks", x511 + "\r\nB\r\n", {x511, "B"}},
                    LineCase{"lf_cr_across_blocks", x511 + "\n\rB\r\n", {x511 + "\n\rB"}},
                    LineCase{"ctrl_z_first_of_second_block",
                             x510 + "\r\n\x1A"
                                    "C\r\n",
                             {x510}},
                    LineCase{"longest_line", long_line + "\r\nB", {long_line, "B"}},
                    LineCase{"longest_line_with_nuls", long_line + "\0\0\r\n"s, {long_line}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 100 lines make 2290 bytes: four full blocks, a fifth read that gets 242 bytes and a sixth
// that gets none, which is 2290 / 512 + 2 = 6. The formula needs a length that is no multiple of
// 512.
TEST(LineReader, ReadsALongLogInBlocksOf512) {
  std::string bytes;
  Lines lines;
  for (int i = 0; i < 100; ++i) {
    std::string line = "12-21-2026 COMMAND " + std::to_string(i);
    lines.push_back(line);
    bytes += line + "\r\n";
  }
  Reader reader(bytes);
  EXPECT_EQ(reader.read_all(), lines);
  // Every block, then one read that finds the end.
  EXPECT_EQ(reader.fake.read_sizes.size(), bytes.size() / 512 + 2);
}

// A host that reads 64 KiB blocks: the first three reads ask for 16 KiB,
// so that a short log fills only the block's first pages, the rest for
// the whole block; the lines are the same.
TEST(LineReader, ReadsTheFirstPartsOfALargeBlockFirst) {
  std::string bytes;
  Lines lines;
  for (int i = 0; i < 4000; ++i) {
    std::string line = "12-21-2026 COMMAND " + std::to_string(i);
    lines.push_back(line);
    bytes += line + "\r\n";
  }
  Reader reader(bytes);
  reader.fake.input_block = 65536;
  EXPECT_EQ(reader.read_all(), lines);
  // The text has 98890 bytes. Three reads of 16384 take 49152, the first read of 65536 gets the
  // remaining 49738, and the last one finds the end.
  const std::vector<std::size_t> sizes = {16384, 16384, 16384, 65536, 65536};
  EXPECT_EQ(reader.fake.read_sizes, sizes) << bytes.size() << " bytes";
}

TEST(LineReader, StaysAtTheEndWithoutReadingAgain) {
  Reader reader("A");
  TextFile file(reader.run_time, reader.files);
  file.open_for_input(path, Step::find_open);
  std::string line;
  line = file.read_line(Step::find_read_line);
  EXPECT_EQ(line, "A");
  EXPECT_TRUE(file.at_end_of_text(Step::find_at_end));
  // The end is already known here, so asking once more must leave the number of reads as it is.
  std::size_t reads = reader.fake.read_sizes.size();
  EXPECT_TRUE(file.at_end_of_text(Step::find_at_end));
  EXPECT_EQ(reader.fake.read_sizes.size(), reads);
  file.close(Step::find_close);
}

// A read that raises a run-time error; returns what the program wrote, on a
// machine of its own with the fake's usual code segment.
std::string failing_read(const std::string& bytes, int reads_before) {
  Reader reader(bytes);
  TextFile file(reader.run_time, reader.files);
  file.open_for_input(path, Step::find_open);
  std::string line;
  try {
    // These reads are expected to succeed; the one after the loop is the read that should raise
    // the error.
    for (int i = 0; i < reads_before; ++i) line = file.read_line(Step::find_read_line);
    line = file.read_line(Step::find_read_line);
  } catch (const ProcessExit& exit) {
    // A run-time error ends the program with exit code 0, so only the text written tells it from a
    // normal end.
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(reader.fake.open_handles, 0);  // the end closed it
    return reader.fake.direct_output;
  }
  ADD_FAILURE() << "no run-time error";
  return {};
}

// One character more than long_line. The 0203 in the report is the address that belongs to
// Step::find_read_line, the step passed to the failing call.
TEST(LineReader, ALineLongerThan32767CharactersIsAnIllegalFunctionCall) {
  EXPECT_EQ(failing_read(std::string(32768, 'L') + "\r\n", 0),
            FakePlatform().report("Illegal function call", "0203"));
}

// How long a line may grow: the host's line storage, taken when the file is
// opened, bounds it with run-time error 14, the 32767-character limit with
// run-time error 5, whichever a line meets first.
struct StorageCase {
  const char* name;
  // Characters of line storage the fake host grants when the file is opened.
  std::size_t offered;
  std::string bytes;
  const char* report;  // nullptr: the line reads back whole
};

class LineStorage : public testing::TestWithParam<StorageCase> {};

TEST_P(LineStorage, BoundsTheLineAtTheReadStep) {
  const StorageCase& c = GetParam();
  Reader reader(c.bytes);
  // Has to be set before read_all, whose open takes the storage.
  reader.fake.offered_line_storage = c.offered;
  if (c.report == nullptr) {
    Lines lines = reader.read_all();
    ASSERT_EQ(lines.size(), 2u);
    // The expected line is worked out from the input: everything before the first CR, without its
    // NULs. This suits only cases whose first line holds no CR as data.
    std::string first = c.bytes.substr(0, c.bytes.find('\r'));
    first.erase(std::remove(first.begin(), first.end(), '\0'), first.end());
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], "next");
    return;
  }
  try {
    reader.read_all();
    ADD_FAILURE() << "no run-time error";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  // The report is spelled out here instead of being built by the fake, which pins its exact
  // wording and line ends.
  EXPECT_EQ(reader.fake.direct_output,
            std::string("\r\n") + c.report + " in module RUNLATCH at address 1A2B:0203\r\n");
  EXPECT_EQ(reader.fake.open_handles, 0);
}

// The longest record line: the date, a blank and a command field of 115
// characters.
const std::string longest_record = "12-22-2026 " + std::string(115, 'C');
constexpr const char* out_of_string_space = "Out of string space";
constexpr const char* illegal_function_call = "Illegal function call";

// The longest record has 11 + 115 = 126 characters and just fits a storage of 126; a further
// character, even an LF that counts as data, raises error 14. NULs are dropped before they take
// room. With storage 32766 a line of 32767 meets the storage first and gives error 14. With 32767
// or more, character 32768 meets the length limit and gives error 5, so a larger storage never
// allows a longer line.
INSTANTIATE_TEST_SUITE_P(
    Bounds, LineStorage,
    testing::Values(
        StorageCase{"longest_record_in_least_storage", 126, longest_record + "\r\nnext", nullptr},
        StorageCase{"one_more_outgrows_it", 126, longest_record + "C\r\nnext", out_of_string_space},
        StorageCase{"nuls_take_no_storage", 126, "\0" + longest_record + "\0\0\r\nnext"s, nullptr},
        StorageCase{"lf_data_counts", 126, longest_record + "\n\r\nnext", out_of_string_space},
        StorageCase{"outgrown_across_block_ends", 1000, std::string(1001, 'L') + "\r\nnext",
                    out_of_string_space},
        StorageCase{"storage_meets_the_line_first", 1000, std::string(32768, 'L') + "\r\nnext",
                    out_of_string_space},
        StorageCase{"one_short_of_the_limit", 32766, std::string(32767, 'L') + "\r\nnext",
                    out_of_string_space},
        StorageCase{"full_storage_holds_32767", 32767, std::string(32767, 'L') + "\r\nnext",
                    nullptr},
        StorageCase{"full_storage_32768_is_too_long", 32767, std::string(32768, 'L') + "\r\nnext",
                    illegal_function_call},
        StorageCase{"more_storage_keeps_the_limit", 100000, std::string(32768, 'L') + "\r\nnext",
                    illegal_function_call},
        StorageCase{"no_storage_fails_a_byte", 0, "L\r\nnext", out_of_string_space}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineStorage, NoMemoryForItIsOutOfMemoryAtTheOpenWithNothingOpened) {
  Reader reader("12-21-2026 OLD\r\n");
  TextFile file(reader.run_time, reader.files);
  try {
    // The refusal lasts only to the end of the try block, so the checks below can allocate again.
    testing_memory::RefuseAllocations refuse(32767);
    file.open_for_input(path, Step::find_open);
    ADD_FAILURE() << "no run-time error";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_EQ(reader.fake.direct_output,
            "\r\nOut of memory in module RUNLATCH at address 1A2B:0201\r\n");
  // The storage is asked for before the host opens the file, so a refusal leaves no handle to
  // close. The address 0201 is that of the open step.
  EXPECT_EQ(reader.fake.opens, 0);
  EXPECT_EQ(reader.fake.open_handles, 0);
}

// Lines of every shape, across block ends: once the file is open, reading
// them allocates nothing, whatever the storage.
TEST(LineStorage, ReadingLinesAllocatesNothing) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 129, and the LF CR added to some lines brings the longest to at most
    // 131, which still fits the smaller storage of 140.
    bytes += std::string(static_cast<std::size_t>(i * 7 % 130), 'a' + i % 26);
    bytes += i % 5 == 0 ? "\n\r"s : i % 7 == 0 ? "\0"s : ""s;
    bytes += i % 3 == 0 ? "\r" : "\r\n";
  }
  // The reference comes from read_all with the fake's default storage, so this test checks that
  // both storages give the same lines; the LineReader cases check the splitting itself.
  Lines expected = Reader(bytes).read_all();
  ASSERT_GT(expected.size(), 250u);
  for (std::size_t offered : {std::size_t{140}, std::size_t{32767}}) {
    Reader reader(bytes);
    reader.fake.offered_line_storage = offered;
    // Without the reserve, this vector would grow during the loop and its allocations would be
    // counted as the reader's.
    reader.fake.read_sizes.reserve(bytes.size());  // the fake's own record of reads
    TextFile file(reader.run_time, reader.files);
    file.open_for_input(path, Step::find_open);
    // Counted after the open, because opening takes the line storage.
    std::size_t before = testing_memory::allocations();
    std::size_t read = 0;
    // Mismatches are gathered in a flag and checked after the count, which keeps test macros out
    // of the measured loop.
    bool same = true;
    while (!file.at_end_of_text(Step::find_at_end)) {
      // Kept as a view: copying into a std::string would allocate for the longer lines. It is
      // compared before the next read.
      std::string_view line = file.read_line(Step::find_read_line);
      same = same && read < expected.size() && line == expected[read];
      ++read;
    }
    EXPECT_EQ(testing_memory::allocations(), before) << "storage " << offered;
    file.close(Step::find_close);
    EXPECT_TRUE(same);
    EXPECT_EQ(read, expected.size());
  }
}

TEST(LineReader, ReadingPastTheEndIsInputPastEndOfFile) {
  EXPECT_EQ(failing_read("", 0), FakePlatform().report("Input past end of file", "0203"));
  // The two reads give A and B; the third meets the Ctrl-Z, and the C behind it is never reached.
  EXPECT_EQ(failing_read("A\r\nB\x1A"
                         "C",
                         2),
            FakePlatform().report("Input past end of file", "0203"));
}

// Where `open_for_append` starts writing, and what a record written there
// leaves in the file.
struct AppendCase {
  const char* name;
  std::string bytes;
  // Offset of the first byte written: that of the Ctrl-Z found, or the file's length when none is
  // found.
  std::size_t write_at;
};

class AppendPosition : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendPosition, WritesOverTheFirstCtrlZOfTheLast128Bytes) {
  const AppendCase& c = GetParam();
  Reader reader(c.bytes);
  TextFile file(reader.run_time, reader.files);
  file.open_for_append(path, Step::append_open);
  file.close(Step::append_close);
  EXPECT_EQ(reader.fake.files[path].bytes, c.bytes);  // opening changes nothing

  file.open_for_append(path, Step::append_open);
  file.write_text("NEW", Step::append_write_command);
  file.end_line(Step::append_end_line);
  file.close(Step::append_close);
  // The record covers five bytes and the file is not cut off behind it: Ctrl-Z and "OLD " are
  // overwritten and "BYTES BEHIND" stays. Where fewer than five bytes are left, replace takes what
  // there is and the text grows.
  std::string expected = c.bytes;
  expected.replace(c.write_at, 5, "NEW\r\n");
  EXPECT_EQ(reader.fake.files[path].bytes, expected);
  // Text and line end are gathered in the buffer and reach the host as one write of 3 + 2 bytes.
  EXPECT_EQ(reader.fake.write_sizes, std::vector<std::size_t>{5});
  EXPECT_EQ(reader.fake.open_handles, 0);
}

const std::string pad200(200, 'p');

// The window is the last 128 bytes. A Ctrl-Z followed by 127 bytes is its first byte and is found
// at 0; followed by 128 it lies just outside, so writing starts at the end, 129. In the last case
// the file has 301 bytes, the window starts at 173 and the Ctrl-Z at 200 is inside.
INSTANTIATE_TEST_SUITE_P(
    Bytes, AppendPosition,
    testing::Values(AppendCase{"empty", "", 0}, AppendCase{"no_ctrl_z", "A\r\n", 3},
                    AppendCase{"no_line_end", "A", 1}, AppendCase{"ctrl_z_only", "\x1A", 0},
                    AppendCase{"ctrl_z_last", "A\r\n\x1A", 3},
                    AppendCase{"ctrl_z_with_bytes_after",
                               "A\r\n\x1A"
                               "OLD BYTES BEHIND\r\n",
                               3},
                    AppendCase{"bytes_after_shorter_than_record",
                               "A\r\n\x1A"
                               "Q",
                               3},
                    AppendCase{"first_of_two_ctrl_z",
                               "A\r\n\x1A"
                               "B\x1A",
                               3},
                    AppendCase{"ctrl_z_first_byte_of_window", "\x1A" + std::string(127, 'p'), 0},
                    AppendCase{"ctrl_z_just_before_window", "\x1A" + std::string(128, 'p'), 129},
                    AppendCase{"ctrl_z_long_before_window", "A\r\n\x1A" + pad200, 204},
                    AppendCase{"window_of_a_long_file", pad200 + "\x1A" + std::string(100, 'q'),
                               200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputBuffer, WritesFullBlocksOf512AndTheRestAtClose) {
  Reader reader("");
  TextFile file(reader.run_time, reader.files);
  file.open_for_append(path, Step::append_open);
  std::string text(1100, 't');
  // 1100 characters give two full blocks and leave 76 in the buffer; the 436 that follow fill it
  // to exactly 512, which waits for the close.
  file.write_text(text, Step::append_write_command);
  // 512 bytes are written only when a further byte comes.
  file.write_text(std::string(436, 'u'), Step::append_write_command);
  EXPECT_EQ(reader.fake.write_sizes, (std::vector<std::size_t>{512, 512}));
  file.close(Step::append_close);
  EXPECT_EQ(reader.fake.write_sizes, (std::vector<std::size_t>{512, 512, 512}));
  EXPECT_EQ(reader.fake.files[path].bytes, text + std::string(436, 'u'));
}

TEST(OutputBuffer, CloseWithNothingBufferedWritesNothing) {
  Reader reader("A\r\n\x1A");
  TextFile file(reader.run_time, reader.files);
  file.open_for_append(path, Step::append_open);
  file.write_text("", Step::append_write_command);
  file.close(Step::append_close);
  EXPECT_TRUE(reader.fake.write_sizes.empty());
  // The Ctrl-Z survives, since only a real write replaces it.
  EXPECT_EQ(reader.fake.files[path].bytes, "A\r\n\x1A");
}

TEST(OutputBuffer, ADiskFullWhileWritingKeepsWhatFittedAndTheEndClosesTheFile) {
  Reader reader("old");
  reader.fake.disk_space = 100;
  TextFile file(reader.run_time, reader.files);
  file.open_for_append(path, Step::append_open);
  try {
    file.write_text(std::string(600, 'w'), Step::append_write_command);
    ADD_FAILURE() << "no run-time error";
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_EQ(reader.fake.direct_output, reader.fake.report("Disk full", "0305"));
  EXPECT_EQ(reader.fake.files[path].bytes, "old" + std::string(100, 'w'));
  // One block of 512 was asked for and 100 bytes of it fitted. Neither the rest of that block nor
  // the other 88 characters are tried again when the program ends.
  EXPECT_EQ(reader.fake.write_sizes, std::vector<std::size_t>{512});
  EXPECT_EQ(reader.fake.open_handles, 0);
  // The end closed it: closing it again asks nothing of the host.
  std::string events = reader.fake.events;
  file.close(Step::append_close);
  EXPECT_EQ(reader.fake.events, events);
}

// The program has one file open at a time; however many are open, the end
// closes each of them once, also after one has been closed and another
// opened in its place.
TEST(OpenFileTable, TheEndClosesEveryOpenFileOnce) {
  Reader reader("A\r\n");
  std::vector<std::unique_ptr<TextFile>> files;
  for (int i = 0; i < 6; ++i) {
    // Held by pointer so that each TextFile keeps its address while the vector grows.
    files.push_back(std::make_unique<TextFile>(reader.run_time, reader.files));
    files.back()->open_for_input(path, Step::find_open);
  }
  files[2]->close(Step::find_close);
  files[2]->open_for_append(path, Step::append_open);
  files[2]->write_text("B", Step::append_write_command);
  // Five files are left open, numbers 1 to 5, and number 2 has an unwritten B in its buffer.
  files[0]->close(Step::find_close);
  try {
    reader.run_time.end_program();
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  EXPECT_EQ(reader.fake.open_handles, 0);
  EXPECT_EQ(reader.fake.direct_output, "");  // no file was closed twice
  // Ending the program also writes out the buffered B before closing.
  EXPECT_EQ(reader.fake.files[path].bytes, "A\r\nB");
}

}  // namespace
}  // namespace runlatch
