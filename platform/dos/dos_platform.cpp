#include "platform/dos/dos_platform.h"

#include "platform/dos/dos_errors.h"
#include "platform/dos/heap.h"
#include "platform/dos/run_time_support.h"
#include "platform/dos/services.h"

namespace runlatch::dos {
namespace {

constexpr std::uint16_t tail_offset = 0x81;
constexpr std::uint16_t tail_room = 0x100 - tail_offset;
constexpr std::uint16_t environment_pointer = 0x2C;
constexpr std::uint16_t segment_paragraphs = 0x1000;
constexpr std::uint16_t last_standard_handle = 4;
constexpr std::uint16_t create_function = 0x3C00;
// Entries of an environment block lie within its 32 KiB.
constexpr std::uint16_t environment_limit = 0x8000;
// The strings of a run before its run log is read, which start-up makes
// sure of: the command line and its tail, each at most the prefix's 127
// bytes and a NUL, in a block of the heap with its header.
constexpr std::size_t string_reserve = 2 * (tail_room + 1 + 4);
// The least line storage that opening the run log asks for, whatever is
// free: one of the log's blocks, which holds any record line the program
// writes. Without it there is no memory for the log.
constexpr std::size_t least_line_storage = 512;
static_assert(least_line_storage >= longest_record_line);
// Left free while the line storage is held, for the short strings of the
// scan.
constexpr std::size_t line_margin = 64;
// The longest path of a program that DOS runs, its NUL included.
constexpr std::size_t path_room = 128;
// The least of an environment entry shown: a name and the longest path.
constexpr std::size_t least_entry_view = 32 + path_room;
// The BIOS timer's tick count, 18.2 ticks a second.
constexpr std::uint16_t tick_count = 0x6C;

// DOS function 4Bh's parameter block and what it points to. The tail is
// the counted form of a command tail: count, "/C", one blank, the command,
// CR.
struct [[gnu::packed]] ExecParameters {
  std::uint16_t environment;  // 0: a copy of the program's own
  std::uint16_t tail_offset, tail_segment;
  std::uint16_t first_block_offset, first_block_segment;
  std::uint16_t second_block_offset, second_block_segment;
};
constexpr char interpreter_switch[] = {'/', 'C', ' '};
// File-control blocks, as long as the parser may fill them.
using FileControlBlock = std::array<std::uint8_t, 37>;

// Where the memory lent to a command may begin (runlatch.ld): below it the
// code and data of all that runs after the command, above it the code that
// runs only before, then the heap.
extern "C" char __launch_cut[];

std::uint16_t low_word(std::uint64_t value) { return static_cast<std::uint16_t>(value); }
std::uint16_t high_word(std::uint64_t value) { return static_cast<std::uint16_t>(value >> 16); }

}  // namespace

// On the stack, which is deeper on the report's paths than here; zeroed as
// DOS copies the tail and the blocks whole.
struct DosPlatform::CommandFrame {
  std::array<char, 129> interpreter_tail{};
  FileControlBlock first_block{};
  FileControlBlock second_block{};
  ExecParameters exec_parameters;
  std::array<char, path_room> path{};
  const char* path_in_use = nullptr;
  std::uint16_t kept = 0;
};

DosPlatform::DosPlatform()
    : psp_(own_segment()), environment_(far_word(own_segment(), environment_pointer)) {}

Failure DosPlatform::last_failure(std::uint16_t code, bool creating) {
  Failure critical;
  if (take_critical_error(critical)) return critical;
  if (extended_errors()) code = dos(0x5900, 0).ax;
  return failure_from_dos_error(code, extended_errors(), creating);
}

bool DosPlatform::resize_block(std::uint16_t paragraphs, std::uint16_t& error,
                               std::uint16_t& largest) {
  const Registers& r = dos(0x4A00, paragraphs);  // ES: the program segment prefix
  if (!r.carry()) return true;
  error = r.ax;
  largest = r.bx;
  return false;
}

std::optional<FatalMessage> DosPlatform::start_up() {
  const Registers& r = dos(0x3000);
  // DOS 1 knows no version call and leaves AL at 0; a DOS that says 1.x
  // ends the same way.
  if (r.al() < 2) end_under_dos_1();
  version_ = static_cast<std::uint16_t>(r.al() << 8 | r.ah());
  if (version_ < 0x020A) return FatalMessage::dos_version;
  // With BREAK ON, DOS acts on a typed-ahead Ctrl-C at nearly every call
  // and ends the program through INT 23h, leaving the vectors it set: so
  // break checking goes off before any handler of the program's own is put
  // in, and comes on again only once they are out.
  take_break_setting();
  vectors_.install(extended_errors());
  display_.save_state();
  // DOS loaded the program with what it had, at least what loading and
  // running need; the block grows to the largest size that DOS allows, up
  // to the program's one segment, which is all that the program can use.
  std::uint16_t error = 0;
  std::uint16_t largest = 0;
  if (!resize_block(0xFFFF, error, largest)) {
    if (error == 7) return FatalMessage::memory_arena;
    if (error != 8) return FatalMessage::far_heap;
    std::uint16_t wanted = largest < segment_paragraphs ? largest : segment_paragraphs;
    std::uint16_t refused = 0;
    std::uint16_t offered = 0;
    if (!resize_block(wanted, refused, offered)) return FatalMessage::memory_arena;
    block_paragraphs_ = wanted;
  } else {
    block_paragraphs_ = 0xFFFF;
  }
  if (block_paragraphs_ < segment_paragraphs) set_heap_limit(block_paragraphs_ * 16u);
  return std::nullopt;
}

bool DosPlatform::string_storage_available() { return heap_largest_free() >= string_reserve; }

// What the heap can spare when the run log is opened; a heap of 40 KiB in
// a whole segment holds a line of the longest kind, and the reader takes no
// more than that. Short of the least, the opening finds no memory.
std::size_t DosPlatform::line_storage() {
  std::size_t free = heap_largest_free();
  return free > least_line_storage + line_margin ? free - line_margin : least_line_storage;
}

std::string DosPlatform::command_line() {
  std::array<char, tail_room> text;
  far_read(psp_, tail_offset, text.data(), tail_room);
  std::size_t length = 0;
  while (length < text.size() && text[length] != '\r') ++length;
  return std::string(text.data(), length);
}

CalendarDate DosPlatform::today() {
  const Registers& r = dos(0x2A00);
  CalendarDate date;
  date.year = r.cx;
  date.month = r.dx >> 8;
  date.day = r.dx & 0xFF;
  return date;
}

// DOS hands out the lowest free handle, a standard one (0 to 4, stdaux and
// stdprn among them) when it was closed at start. Those are taken by the
// null device while the program opens a file of its own, so that the file
// never sits where the report, the return prompt or a command would write
// or read, not even after an abandoned close. The null device's handles
// close without touching a disk.
std::uint8_t DosPlatform::plug_standard_handles() {
  static constexpr char null_device[] = "NUL";
  std::uint8_t plugs = 0;
  const Registers* r = &dos(0x3D00, 0, 0, offset_of(null_device));
  while (!r->carry() && r->ax <= last_standard_handle) {
    plugs = static_cast<std::uint8_t>(plugs | 1u << r->ax);
    r = &dos(0x4500, r->ax);  // the lowest free handle again, the same device
  }
  if (!r->carry()) dos(0x3E00, r->ax);
  return plugs;
}

void DosPlatform::unplug_standard_handles(std::uint8_t plugs) {
  for (std::uint16_t handle = 0; handle <= last_standard_handle; ++handle) {
    if ((plugs & 1u << handle) != 0) dos(0x3E00, handle);
  }
}

OpenResult DosPlatform::open_or_create(std::uint16_t function, const std::string& path) {
  std::uint8_t plugs = plug_standard_handles();
  const Registers& r = dos(function, 0, 0, offset_of(path.c_str()));
  // The failure is taken before the plugs go, which would change the
  // extended error.
  OpenResult result{r.ax, Failure::none};
  if (r.carry()) result = {no_file, last_failure(r.ax, function == create_function)};
  unplug_standard_handles(plugs);
  return result;
}

OpenResult DosPlatform::open_file(const std::string& path, OpenAccess access) {
  return open_or_create(access == OpenAccess::read_only ? 0x3D00 : 0x3D02, path);
}

OpenResult DosPlatform::create_file(const std::string& path) {
  return open_or_create(create_function, path);  // attribute 0: a normal file
}

TransferResult DosPlatform::read_file(FileHandle file, char* buffer, std::size_t size) {
  const Registers& r = dos(0x3F00, static_cast<std::uint16_t>(file),
                           static_cast<std::uint16_t>(size), offset_of(buffer));
  if (r.carry()) return {0, last_failure(r.ax)};
  return {r.ax, Failure::none};
}

TransferResult DosPlatform::write_file(FileHandle file, const char* bytes, std::size_t size) {
  const Registers& r = dos(0x4000, static_cast<std::uint16_t>(file),
                           static_cast<std::uint16_t>(size), offset_of(bytes));
  if (r.carry()) return {0, last_failure(r.ax)};
  return {r.ax, Failure::none};
}

SeekResult DosPlatform::seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) {
  std::uint16_t function = from == SeekFrom::start ? 0x4200 : 0x4202;
  const Registers& r =
      dos(function, static_cast<std::uint16_t>(file), high_word(offset), low_word(offset));
  if (r.carry()) return {0, last_failure(r.ax)};
  return {static_cast<std::uint64_t>(r.dx) << 16 | r.ax, Failure::none};
}

Failure DosPlatform::close_file(FileHandle file) {
  const Registers& r = dos(0x3E00, static_cast<std::uint16_t>(file));
  if (r.carry()) return last_failure(r.ax);
  return Failure::none;
}

bool DosPlatform::is_console(StandardHandle handle) {
  const Registers& r = dos(0x4400, handle == StandardHandle::output ? 1 : 0);
  // A character device that is the console's input or output.
  return !r.carry() && (r.dx & 0x80) != 0 && (r.dx & 0x03) != 0;
}

void DosPlatform::write_output(std::string_view bytes) {
  dos(0x4000, 1, static_cast<std::uint16_t>(bytes.size()), offset_of(bytes.data()));
}

// Function 06h takes the byte FFh for a read of the keyboard; no report or
// message holds it.
void DosPlatform::write_output_unchecked(std::string_view bytes) {
  for (char byte : bytes) dos(0x0600, 0, 0, static_cast<std::uint8_t>(byte));
  // On the console this moved the cursor, which is where output goes on;
  // elsewhere the cursor stands at the output position already.
  display_.follow_cursor();
}

void DosPlatform::read_key() {
  // Keys typed so far dropped, one read without echo or break check.
  std::uint8_t key = dos(0x0C07).al();
  // An extended key reads as 00h (or E0h) and then its scan code: the scan
  // code is taken too, without a wait, so that it never reaches the next
  // program. An E0h typed as a character has nothing behind it.
  if (key == 0x00 || key == 0xE0) dos(0x0600, 0, 0, 0xFF);
}

// Read twice until both agree: the timer's interrupt may change the count
// between the bytes of one read.
std::uint64_t DosPlatform::monotonic_ms() {
  std::uint32_t ticks = 0;
  std::uint32_t again = 0;
  do {
    far_read(bios_data, tick_count, &ticks, 4);
    far_read(bios_data, tick_count, &again, 4);
  } while (ticks != again);
  return clock_.milliseconds(ticks, static_cast<std::uint16_t>(timer_chip_count()));
}

void DosPlatform::take_break_setting() {
  saved_break_ = static_cast<std::uint8_t>(dos(0x3300).dx);
  dos(0x3301, 0, 0, 0);
  break_taken_ = true;
}

// Done by the host's own start-up already, right after the version check.
void DosPlatform::save_break_setting_and_disable() {
  if (!break_taken_) take_break_setting();
}

// The handlers out first: with the user's break checking on again, a
// Ctrl-C may end the program at any call.
void DosPlatform::restore_break_setting() {
  vectors_.restore();
  if (!break_taken_) return;
  dos(0x3301, 0, 0, saved_break_);
  break_taken_ = false;
}

// The environment block lies outside the program's segment, below it, as
// DOS puts it there before the program: each entry is measured where it
// lies and only the one asked for is copied, into room at the far end of
// the heap that the next call gives up.
bool DosPlatform::environment_entry(std::size_t index, std::string_view& entry) {
  heap_give_up_scratch();
  if (environment_ == 0) return false;
  std::size_t at_index = 0;
  std::uint16_t at = 0;
  if (index >= entry_index_) {
    at_index = entry_index_;
    at = entry_next_;
  }
  std::uint16_t end = at;
  for (;;) {
    bool ended = false;
    while (!ended && end < environment_limit) {
      std::array<char, 32> piece;
      std::uint16_t count = static_cast<std::uint16_t>(
          environment_limit - end < piece.size() ? environment_limit - end : piece.size());
      far_read(environment_, end, piece.data(), count);
      std::uint16_t i = 0;
      while (i < count && piece[i] != '\0') ++i;
      end = static_cast<std::uint16_t>(end + i);
      ended = i < count;
    }
    // The empty entry that ends the block, or none ended within its 32 KiB.
    if (!ended || end == at) return false;
    if (at_index == index) break;
    at = end = static_cast<std::uint16_t>(end + 1);
    ++at_index;
  }
  std::size_t length = end - at;
  if (length > heap_room_at_top() / 2) {
    // Longer than half the room, which the copy of a value asked for must
    // have: the entry cut short there still tells its name, and holds more
    // than the longest path DOS runs, so that a value this long is refused
    // by DOS cut or whole.
    length = heap_room_at_top() / 2;
    if (length < least_entry_view) end_for_no_room();
  }
  char* copy = heap_scratch(length);
  far_read(environment_, at, copy, length);
  entry_index_ = index + 1;
  entry_next_ = static_cast<std::uint16_t>(end + 1);
  entry = std::string_view(copy, length);
  return true;
}

// Out of line, and placed with the code that runs only before the launch
// (runlatch.ld): nothing of it runs once the memory is given back.
[[gnu::noinline]] bool DosPlatform::prepare_command(CommandFrame& frame, const std::string& path,
                                                    std::string_view command,
                                                    LaunchOutcome& refused) {
  heap_give_up_scratch();
  // The counted tail; the caller keeps the command to what it holds.
  auto& tail = frame.interpreter_tail;
  std::size_t length = command.size();
  if (length > tail.size() - 5) length = tail.size() - 5;
  tail[0] = static_cast<char>(sizeof interpreter_switch + length);
  for (std::size_t i = 0; i < sizeof interpreter_switch; ++i) tail[1 + i] = interpreter_switch[i];
  for (std::size_t i = 0; i < length; ++i) tail[4 + i] = command[i];
  tail[4 + length] = '\r';

  if (!heap_consistent()) {
    refused = LaunchOutcome::memory_not_returned;
    return false;
  }
  // The command gets every paragraph from the cut on: the code that ran
  // before the launch and the whole heap, once the path is on the stack.
  // A path too long for that stays in the heap, which the block then keeps
  // up to its top: DOS refuses such a path, but it refuses it itself.
  if (path.size() < frame.path.size()) {
    for (std::size_t i = 0; i < path.size(); ++i) frame.path[i] = path[i];
    frame.path_in_use = frame.path.data();
    frame.kept = static_cast<std::uint16_t>(offset_of(__launch_cut) / 16);
  } else {
    frame.path_in_use = path.c_str();
    frame.kept = static_cast<std::uint16_t>((heap_top() + 15) / 16);
  }
  // The record reached the disk when the log was closed; a disk cache
  // that delays its writes (SMARTDRV and the like) empties itself at the
  // disk reset, which also writes out every buffer DOS still holds. Then a
  // power cut while the command runs leaves the record on the disk. The
  // call answers nothing; a critical error in it is the program's
  // handler's, as at every disk step.
  dos(0x0D00);
  return true;
}

LaunchOutcome DosPlatform::run_interpreter(const std::string& path, std::string_view command,
                                           bool output_is_console) {
  CommandFrame frame;
  LaunchOutcome refused;
  if (!prepare_command(frame, path, command, refused)) return refused;

  std::uint16_t error = 0;
  std::uint16_t largest = 0;
  std::uint16_t kept = frame.kept;
  if (kept < block_paragraphs_) {
    if (!resize_block(kept, error, largest)) {
      return error == 7 ? LaunchOutcome::memory_chain_damaged : LaunchOutcome::memory_not_returned;
    }
  } else {
    kept = block_paragraphs_;
  }
  std::uint16_t lent = static_cast<std::uint16_t>(block_paragraphs_ - kept);
  set_heap_limit(kept * 16u);
  // The heap's blocks above the cut are the command's now.
  if (kept * 16u < heap_top()) heap_forget_blocks();

  // The system's handlers, then the user's break checking, the cursor
  // where the command's output begins.
  vectors_.hand_back();
  dos(0x3301, 0, 0, saved_break_);
  display_.show_cursor_for_command();

  // The default file-control blocks, the command's first and second
  // parameter as far as the parser takes them for file names. Each call
  // goes on where the one before stopped, with its status as the option.
  Registers parse;
  parse.ds = parse.es = psp_;
  parse.si = offset_of(frame.interpreter_tail.data() + 4);
  std::uint8_t option = 0x01;  // skip leading separators
  FileControlBlock* blocks[] = {&frame.first_block, &frame.first_block, &frame.second_block};
  for (auto* block : blocks) {
    parse.ax = static_cast<std::uint16_t>(0x2900 | option);
    parse.di = offset_of(block->data());
    dos_call(&parse);
    option = parse.al();
  }

  ExecParameters& exec_parameters = frame.exec_parameters;
  exec_parameters.environment = 0;
  exec_parameters.tail_offset = offset_of(frame.interpreter_tail.data());
  exec_parameters.first_block_offset = offset_of(frame.first_block.data());
  exec_parameters.second_block_offset = offset_of(frame.second_block.data());
  exec_parameters.tail_segment = exec_parameters.first_block_segment =
      exec_parameters.second_block_segment = psp_;

  // The interpreter runs; DOS comes back when it has ended.
  Registers exec;
  exec.ax = 0x4B00;
  exec.ds = exec.es = psp_;
  exec.dx = offset_of(frame.path_in_use);
  exec.bx = offset_of(&exec_parameters);
  dos_call(&exec);

  // Then, in this order: break checking as the command left it and then
  // off, before any handler of the program's own is back in; the
  // divide-error handler, the other handlers; the cursor read back, with
  // the line break that a cursor left on the last line asks for where
  // standard output is redirected. Nothing of the program's own is
  // written before its critical-error handler is in: a device that fails
  // the line break meets it, never the system's, whose Abort would end the
  // program with its divide-error handler still in the vector.
  saved_break_ = static_cast<std::uint8_t>(dos(0x3300).dx);
  dos(0x3301, 0, 0, 0);
  vectors_.take_divide_error();
  vectors_.take_overflow_and_critical_error();
  if (display_.take_cursor_after_command(output_is_console)) write_output("\r\n");

  // The memory back, never past the end of the first megabyte. A
  // command that left a resident program above the block leaves less: the
  // largest size DOS offers then, and the heap ends where the block does.
  if (lent != 0) {
    std::uint32_t wanted = static_cast<std::uint32_t>(kept) + lent;
    if (psp_ + wanted > 0x10000) wanted = 0x10000 - psp_;
    std::uint16_t grown = static_cast<std::uint16_t>(wanted);
    if (!resize_block(grown, error, largest)) {
      if (error == 7) return LaunchOutcome::memory_chain_damaged;
      if (error != 8) return LaunchOutcome::memory_not_returned;
      std::uint16_t offered = largest;
      if (!resize_block(offered, error, largest)) {
        return error == 7 ? LaunchOutcome::memory_chain_damaged : LaunchOutcome::not_enough_memory;
      }
      grown = offered;
    }
    block_paragraphs_ = grown;
    set_heap_limit(grown < segment_paragraphs ? grown * 16u : 0x10000);
  }

  // Only now, with the machine the program's again, the outcome.
  if (!exec.carry()) return LaunchOutcome::finished;
  return exec.ax == 8 ? LaunchOutcome::not_enough_memory : LaunchOutcome::cannot_start;
}

void DosPlatform::exit_process(int code) {
  // Also after a fatal message of the start-up, before the core took the
  // break setting.
  restore_break_setting();
  dos(static_cast<std::uint16_t>(0x4C00 | (code & 0xFF)));
  __builtin_unreachable();
}

}  // namespace runlatch::dos
