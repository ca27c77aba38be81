// The DOS and BIOS services as the program calls them, and the memory
// outside its own segment (the environment block, the video memory).
#pragma once

#include <cstdint>

namespace runlatch::dos {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  std::uint16_t flags = 0;

  bool carry() const { return (flags & 1) != 0; }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
};

// The assembly routines take their arguments on the stack, while the
// compiled code passes its own in registers (-mregparm=3).
extern "C" {
// INT 21h and INT 10h with the registers given; DS and ES are the
// program's own segment unless set.
[[gnu::regparm(0)]] void dos_call(Registers* registers);
[[gnu::regparm(0)]] void bios_video(Registers* registers);
[[gnu::regparm(0)]] void far_read(std::uint32_t segment, std::uint32_t offset, void* to,
                                  std::uint32_t count);
[[gnu::regparm(0)]] void far_write(std::uint32_t segment, std::uint32_t offset, const void* from,
                                   std::uint32_t count);
[[gnu::regparm(0)]] void far_fill(std::uint32_t segment, std::uint32_t offset, std::uint32_t word,
                                  std::uint32_t count);
[[noreturn]] void end_under_dos_1();
// Channel 0 of the timer chip: its count, latched (0 for 65536).
[[gnu::regparm(0)]] std::uint32_t timer_chip_count();
}

// The segment every address of the program is an offset in: the program
// segment prefix's, which CS holds.
inline std::uint16_t own_segment() {
  std::uint16_t segment;
  __asm__("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// Registers for a call, DS and ES on the program's own segment.
inline Registers call_registers(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx,
                                std::uint16_t dx) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.ds = r.es = own_segment();
  return r;
}

// The registers of the last call made through dos() or video(), good until
// the next one; a static object, so that no call site keeps a copy.
inline Registers call_result;

// An INT 21h call with DS and ES on the program's own segment.
inline const Registers& dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                            std::uint16_t dx = 0) {
  call_result = call_registers(ax, bx, cx, dx);
  dos_call(&call_result);
  return call_result;
}

// An INT 10h call, likewise.
inline const Registers& video(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                              std::uint16_t dx = 0) {
  call_result = call_registers(ax, bx, cx, dx);
  bios_video(&call_result);
  return call_result;
}

// The offset of an object of the program in its segment.
inline std::uint16_t offset_of(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

inline std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t byte;
  far_read(segment, offset, &byte, 1);
  return byte;
}

inline std::uint16_t far_word(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t word;
  far_read(segment, offset, &word, 2);
  return word;
}

}  // namespace runlatch::dos
