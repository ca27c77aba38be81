// The scan that tests lines where they lie in the input block, against the
// careful reading (at_end_of_text and read_line in turn): the same lines,
// the same reads, the same failure at the same step, and the same place in
// the text after the line it stopped at, on texts full of special bytes
// placed at block ends.
#include "launcher/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "launcher/text_file.h"

namespace runlatch {
namespace {

using namespace std::string_literals;
constexpr const char* path = FakePlatform::log_path;
constexpr std::size_t none = ~std::size_t{0};

struct Machine {
  std::size_t read_limit = 0;  // 0: whole blocks
  std::size_t input_block = 512;
  std::size_t storage = 32767;
};

struct Outcome {
  std::vector<std::string> lines;  // the lines tested, in order
  bool found = false;
  std::vector<std::string> after;  // the lines read carefully after the one found
  std::vector<std::size_t> reads;
  std::string report;

  bool operator==(const Outcome& other) const {
    return lines == other.lines && found == other.found && after == other.after &&
           reads == other.reads && report == other.report;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.lines.size() << " lines, found " << outcome.found << ", " << outcome.after.size()
      << " after, " << outcome.reads.size() << " reads, report \"" << outcome.report << "\"";
  return out;
}

// Runs `scan` on the text; a test that accepts the line at `stop` (counted
// from 0), and the careful reading of the rest.
template <typename Scan>
Outcome run(const std::string& bytes, const Machine& machine, std::size_t stop, Scan scan) {
  FakePlatform fake;
  fake.files[path].bytes = bytes;
  fake.read_limit = machine.read_limit;
  fake.input_block = machine.input_block;
  fake.offered_line_storage = machine.storage;
  RunTime run_time(fake);
  OpenFileTable files;
  run_time.attach_open_files(files);
  Outcome outcome;
  try {
    TextFile file(run_time, files);
    file.open_for_input(path, Step::find_open);
    auto test = [&](std::string_view line) {
      outcome.lines.emplace_back(line);
      return outcome.lines.size() - 1 == stop;
    };
    outcome.found = scan(file, test);
    if (outcome.found) {
      while (!file.at_end_of_text(Step::find_at_end)) {
        outcome.after.emplace_back(file.read_line(Step::find_read_line));
      }
    }
    file.close(Step::find_close);
  } catch (const ProcessExit&) {
    outcome.report = fake.direct_output;
  }
  outcome.reads = fake.read_sizes;
  return outcome;
}

template <typename Test>
bool careful_scan(TextFile& file, Test& test) {
  while (!file.at_end_of_text(Step::find_at_end)) {
    if (test(file.read_line(Step::find_read_line))) return true;
  }
  return false;
}

// Every search kernel this processor runs, and none (the walk alone), as
// the program may choose at run time or as a host without vector
// instructions scans.
std::vector<const line_scan::SearchKernel*> every_kernel() {
  std::vector<const line_scan::SearchKernel*> kernels{nullptr};
  line_scan::SearchKernels usable = line_scan::usable_kernels();
  for (std::size_t i = 0; i < usable.count; ++i) kernels.push_back(usable.kernel[i]);
  return kernels;
}

std::string kernel_name(const line_scan::SearchKernel* kernel) {
  return kernel == nullptr ? "the walk alone" : kernel->name;
}

// With a sought text, the quick test lets through the lines that hold the
// text at its column, as the run log's does; the block is searched for them
// with every kernel, and the walk marks control bytes both ways.
void expect_same_searched(const std::string& bytes, const Machine& machine, std::size_t stop,
                          const line_scan::Sought& sought, const std::string& what) {
  auto holds = [&](std::string_view line) {
    return line.size() >= sought.column + sought.text.size() &&
           line.substr(sought.column, sought.text.size()) == sought.text;
  };
  Outcome careful = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
    auto both = [&](std::string_view line) { return holds(line) && test(line); };
    return careful_scan(file, both);
  });
  Outcome searched = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
    return find_line(file, sought, holds, test, Step::find_at_end, Step::find_read_line);
  });
  EXPECT_EQ(searched, careful) << what << ", searched for \"" << sought.text << "\" at "
                               << sought.column;
  for (const line_scan::SearchKernel* kernel : every_kernel()) {
    Outcome by_vector = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
      return line_scan::scan_lines<line_scan::controls>(
          file, sought, holds, test, Step::find_at_end, Step::find_read_line, {kernel, false});
    });
    Outcome by_words = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
      return line_scan::scan_lines<line_scan::controls_by_words>(
          file, sought, holds, test, Step::find_at_end, Step::find_read_line, {kernel, false});
    });
    EXPECT_EQ(by_vector, careful) << what << ", searched for \"" << sought.text << "\" at "
                                  << sought.column << " by " << kernel_name(kernel);
    EXPECT_EQ(by_words, careful) << what << ", searched for \"" << sought.text << "\" at "
                                 << sought.column << " by " << kernel_name(kernel)
                                 << ", the walk by words";
  }
}

void expect_same(const std::string& bytes, const Machine& machine, std::size_t stop,
                 const std::string& what) {
  Outcome careful = run(bytes, machine, stop,
                        [](TextFile& file, auto& test) { return careful_scan(file, test); });
  auto any = [](std::string_view) { return true; };
  Outcome in_place = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
    return find_line(file, line_scan::Sought{}, any, test, Step::find_at_end, Step::find_read_line);
  });
  Outcome by_words = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
    return line_scan::scan_lines<line_scan::controls_by_words>(
        file, line_scan::Sought{}, any, test, Step::find_at_end, Step::find_read_line,
        {nullptr, false});
  });
  EXPECT_EQ(in_place, careful) << what;
  EXPECT_EQ(by_words, careful) << what;
  // With a quick test first, the full test sees only the lines it lets
  // through: here those of even length, so that at block ends, beside the
  // special bytes, lines are let through and passed over in turn.
  auto even = [](std::string_view line) { return line.size() % 2 == 0; };
  Outcome careful_even = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
    auto both = [&](std::string_view line) { return even(line) && test(line); };
    return careful_scan(file, both);
  });
  Outcome in_place_even = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
    return find_line(file, line_scan::Sought{}, even, test, Step::find_at_end,
                     Step::find_read_line);
  });
  Outcome by_words_even = run(bytes, machine, stop, [&](TextFile& file, auto& test) {
    return line_scan::scan_lines<line_scan::controls_by_words>(
        file, line_scan::Sought{}, even, test, Step::find_at_end, Step::find_read_line,
        {nullptr, false});
  });
  EXPECT_EQ(in_place_even, careful_even) << what << ", lines of even length";
  EXPECT_EQ(by_words_even, careful_even) << what << ", lines of even length";
  expect_same_searched(bytes, machine, stop, {1, "B"}, what);
}

std::string printable(const std::string& bytes) {
  std::string shown;
  for (char byte : bytes) {
    auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7F) {
      shown += byte;
    } else {
      const char* digits = "0123456789ABCDEF";
      shown += "\\x";
      shown += digits[code >> 4];
      shown += digits[code & 15];
    }
  }
  return shown;
}

// Every pair and run of special bytes that the line rules treat apart,
// with a block end at every place in it.
TEST(InPlaceScan, AgreesWithTheCarefulReadingAtEveryBlockEnd) {
  const std::string texts[] = {
      "A\r\nB\r\nC",
      "AB\r\n\r\n\r\nCD\r\n",
      "A\rB\rC\r",
      "A\r\r\nB\r\n",
      "A\nB\r\nC\r\n",
      "A\n\rB\r\nC\r\n",
      "A\n\n\rB\r\nC",
      "A\r\n\nB\r\n",
      "\nA\r\nB\r\n",
      "A\r\n\0B\r\nC\0\r\n\0"s,
      "\0\0\r\n\0"s,
      "A\r\nB\x1A"
      "C\r\nD\r\n",
      "A\r\x1A\nB",
      "A\r\n\x1A",
      "\x1A",
      "\tA\r\n\x01\x1B\x1F\r\nB\x7F\xFF\r\n",
      "12-22-2026 DIR /W\r\n12-22-2026 DIR\r\n",
  };
  for (const std::string& text : texts) {
    for (std::size_t limit = 1; limit <= text.size() + 1; ++limit) {
      for (std::size_t stop : {none, std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
        expect_same(text, Machine{limit}, stop,
                    printable(text) + ", reads of " + std::to_string(limit));
      }
    }
  }
}

// Random texts: runs of letters, every special byte, CR LF pairs, lines
// longer than the line storage, read in blocks of every size the scan
// might meet, and chunks of the block shorter than a mask.
TEST(InPlaceScan, AgreesWithTheCarefulReadingOnRandomTexts) {
  std::mt19937 random(20261222);
  const std::string pieces[] = {"\r\n", "\r", "\n", "\0"s, "\x1A", "\t", "\r\r\n", "\n\r"};
  const std::size_t limits[] = {0, 1, 2, 3, 7, 31, 63, 64, 65, 100, 127, 128, 129, 511};
  const std::size_t storages[] = {32767, 200, 126, 63, 64, 65};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t size = random() % 1500;
    bool end_mark = random() % 4 == 0;
    while (text.size() < size) {
      unsigned kind = random() % 16;
      if (kind < 9) {
        std::size_t run = random() % 8 == 0 ? random() % 400 : random() % 60;
        for (std::size_t i = 0; i < run; ++i) text += static_cast<char>('A' + random() % 26);
      } else if (kind < 13) {
        text += "\r\n";
      } else {
        const std::string& piece = pieces[random() % 8];
        if (piece != "\x1A" || end_mark) text += piece;
      }
    }
    Machine machine{limits[random() % 14], random() % 3 == 0 ? 4096u : 512u,
                    storages[random() % 6]};
    std::size_t stop = random() % 3 == 0 ? random() % 20 : none;
    expect_same(text, machine, stop, "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

// Logs of records, some of the sought command, others of commands that
// begin or end like it, between lines that must take the careful path
// (special bytes, bytes above 0x7F, lines past the storage), in blocks
// large enough to be searched: the search stops at the same line, after
// the same reads, as the careful reading.
TEST(SearchedScan, AgreesWithTheCarefulReadingOnLogs) {
  std::mt19937 random(20261223);
  const std::string commands[] = {"RUN NIGHTLY", "RUN", "RUNS", "R", "XRUN", "RUM", "DIR /W", ""};
  const std::string pieces[] = {"\n", "\0"s, "\x1A", "\t", "\r", "\xE9", "\r\r\n", "\n\r"};
  const std::size_t limits[] = {0, 0, 0, 1, 63, 64, 65, 100, 511};
  const std::size_t blocks[] = {512, 4096, 65536};
  const std::size_t storages[] = {32767, 300, 126, 64, 20};
  const line_scan::Sought sought[] = {{11, "RUN"},    {11, "RUN NIGHTLY BACKUP JOB NO"},
                                      {0, "R"},       {3, "-"},
                                      {11, "DIR /W"}, {11, "XRUN"}};
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    std::size_t lines = random() % 400;
    bool end_mark = random() % 8 == 0;
    unsigned odd = random() % 4;  // how often a line is not a plain record
    for (std::size_t i = 0; i < lines; ++i) {
      text += random() % 2 == 0 ? "22-12-2026 " : "01-03-2020 ";
      text += commands[random() % 8];
      if (random() % 3 == 0) text += std::string(random() % 40, 'X');
      if (odd != 0 && random() % (16 * odd) == 0) {
        const std::string& piece = pieces[random() % 8];
        if (piece != "\x1A" || end_mark) text += piece;
      }
      if (random() % 200 == 0) text += std::string(random() % 400, 'L');
      text += random() % 10 == 0 ? "\r" : "\r\n";
    }
    Machine machine{limits[random() % 9], blocks[random() % 3], storages[random() % 5]};
    std::size_t stop = random() % 2 == 0 ? random() % 30 : none;
    expect_same_searched(text, machine, stop, sought[random() % 6],
                         "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

// Among records that can never hold the sought text, so that the search
// passes over whole blocks, each byte that stops it, at every place in a
// chunk, among the other records, just before the command's record or
// within it: what follows is read as the careful reading reads it (no
// record after a Ctrl-Z; after a lone LF, or an LF and a CR, the same line
// goes on; a NUL is dropped).
TEST(SearchedScan, StopsAtEveryKindOfTroubleAmongRecordsThatCannotMatch) {
  const std::string troubles[] = {"\0"s,  "\x1A",   "\n",     "\r", "\r\r\n",
                                  "\n\r", "\n\r\n", "\r\n\n", "\t", std::string(400, 'L')};
  const std::string other = "01-03-2020 COPY A B\r\n";
  for (const std::string& trouble : troubles) {
    for (int place = 0; place < 3; ++place) {
      for (std::size_t shift = 0; shift < line_scan::chunk_width; ++shift) {
        std::string text = "01-03-2020 " + std::string(shift, 'S') + "\r\n";
        for (int i = 0; i < 40; ++i) text += other;
        if (place == 0) text.insert(text.size() - 2 - (shift % 7), trouble);
        for (int i = 0; i < 40; ++i) text += other;
        if (place == 1) text += trouble;
        text += place == 2 ? "22-12-2026 R" + trouble + "UN\r\n" : "22-12-2026 RUN\r\n";
        for (int i = 0; i < 20; ++i) text += other;
        for (std::size_t storage : {std::size_t{32767}, std::size_t{300}}) {
          std::string what = printable(trouble) + ", place " + std::to_string(place) + ", shift " +
                             std::to_string(shift) + ", storage " + std::to_string(storage);
          expect_same_searched(text, Machine{0, 65536, storage}, none, {11, "RUN"}, what);
          expect_same_searched(text, Machine{0, 65536, storage}, 0, {11, "RUN"},
                               what + ", stopping");
        }
        if (HasFailure()) return;
      }
    }
  }
}

// A line of exactly the storage, one more, and the 32767-character limit,
// each lying whole in a large block.
TEST(InPlaceScan, AgreesOnTheLineBoundsInsideALargeBlock) {
  for (std::size_t storage : {std::size_t{126}, std::size_t{1000}, std::size_t{32767}}) {
    for (std::size_t length : {storage - 1, storage, storage + 1}) {
      std::string text = "A\r\n" + std::string(length, 'L') + "\r\nB\r\n";
      expect_same(text, Machine{0, 65536, storage}, none, "line of " + std::to_string(length));
      std::string records = "A\r\n" + std::string(length, 'L') + "\r\nB\r\n";
      for (int i = 0; i < 40; ++i) records = "xL\r\n" + records + "yB\r\n";
      expect_same_searched(records, Machine{0, 65536, storage}, none, {1, "B"},
                           "records about a line of " + std::to_string(length));
    }
  }
  expect_same("A\r\n" + std::string(32768, 'L') + "\r\nB\r\n", Machine{0, 65536, 40000}, none,
              "beyond the limit with more storage");
}

// The word-at-a-time marks miss no byte below 0x20; they may mark a byte
// above one that is, in the same four, which the walk reads as data.
TEST(ControlMarks, ByWordsMissNoControlByte) {
  std::mt19937 random(7);
  char bytes[line_scan::mask_width];
  for (int round = 0; round < 20000; ++round) {
    for (char& byte : bytes) {
      byte = static_cast<char>(random() % 3 == 0 ? random() % 0x22 : random() % 256);
    }
    std::size_t end = random() % 2 == 0 ? sizeof bytes : random() % sizeof bytes;
    line_scan::ControlMask marks = line_scan::controls_by_words(bytes, 0, end);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bool control = i < end && static_cast<unsigned char>(bytes[i]) < 0x20;
      bool marked = (marks >> i & 1) != 0;
      if (control) {
        ASSERT_TRUE(marked) << "byte " << i;
      }
      if (i >= end) {
        ASSERT_FALSE(marked) << "byte " << i << " past the end";
      }
      if (marked && !control) {
        bool control_below = false;
        for (std::size_t k = i - i % 4; k < i; ++k) {
          control_below = control_below || static_cast<unsigned char>(bytes[k]) < 0x20;
        }
        ASSERT_TRUE(control_below) << "byte " << i;
      }
    }
#if defined(__SSE2__)
    line_scan::ControlMask exact = line_scan::controls_by_vector(bytes, 0, end);
    ASSERT_EQ(exact & ~marks, 0u);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
      bool control = i < end && static_cast<unsigned char>(bytes[i]) < 0x20;
      ASSERT_EQ((exact >> i & 1) != 0, control) << "byte " << i;
    }
#endif
  }
}

}  // namespace
}  // namespace runlatch
