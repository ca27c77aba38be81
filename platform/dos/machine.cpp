#include "platform/dos/machine.h"

#include "platform/dos/services.h"

extern "C" {
// Written by the critical-error handler (machine.asm).
struct CriticalError {
  std::uint8_t met;
  std::uint8_t code;
  std::uint16_t extended;
};
extern volatile CriticalError critical_error;
extern volatile std::uint8_t critical_error_asks_extended;
extern char critical_error_handler[];
extern char divide_error_handler[];
extern char overflow_handler[];
[[gnu::regparm(0)]] void exchange_vectors(std::uint32_t which, std::uint32_t* take,
                                          const std::uint32_t* put);
}

namespace runlatch::dos {
namespace {

constexpr std::uint8_t vector_numbers[] = {0x00, 0x04, 0x24};
constexpr std::uint32_t all_three = 7;
constexpr std::uint32_t divide_error = 1;
constexpr std::uint32_t overflow_and_critical_error = 6;

std::uint32_t far_address(const char* code) {
  return static_cast<std::uint32_t>(own_segment()) << 16 | offset_of(code);
}

// The critical error's code, and the failure it is, by the first row that
// fits. A sharing or lock violation that the extended error names comes
// before them all.
struct CriticalRow {
  std::uint8_t code;
  Failure failure;
};
constexpr CriticalRow critical_errors[] = {
    {0x00, Failure::write_protected}, {0x01, Failure::unknown_unit},  {0x0A, Failure::write_fault},
    {0x02, Failure::drive_not_ready}, {0x07, Failure::unknown_media},
};

}  // namespace

void Vectors::install(bool extended_errors) {
  critical_error_asks_extended = extended_errors ? 1 : 0;
  for (std::size_t i = 0; i < saved_.size(); ++i) {
    const Registers& r = dos(static_cast<std::uint16_t>(0x3500 | vector_numbers[i]));
    saved_[i] = static_cast<std::uint32_t>(r.es) << 16 | r.bx;
  }
  own_ = {far_address(divide_error_handler), far_address(overflow_handler),
          far_address(critical_error_handler)};
  exchange_vectors(all_three, nullptr, own_.data());
  own_in_ = all_three;
}

void Vectors::hand_back() {
  exchange_vectors(all_three, nullptr, saved_.data());
  own_in_ = 0;
}

void Vectors::take_divide_error() {
  exchange_vectors(divide_error, saved_.data(), own_.data());
  own_in_ |= divide_error;
}

void Vectors::take_overflow_and_critical_error() {
  exchange_vectors(overflow_and_critical_error, saved_.data(), own_.data());
  own_in_ |= overflow_and_critical_error;
}

void Vectors::restore() {
  if (own_in_ == 0) return;
  exchange_vectors(own_in_, nullptr, saved_.data());
  own_in_ = 0;
}

bool take_critical_error(Failure& failure) {
  if (critical_error.met == 0) return false;
  critical_error.met = 0;
  std::uint16_t extended = critical_error.extended;
  if (extended == 0x20) {
    failure = Failure::sharing_violation;
    return true;
  }
  if (extended == 0x21) {
    failure = Failure::lock_violation;
    return true;
  }
  failure = Failure::device_error;
  for (const CriticalRow& row : critical_errors) {
    if (row.code == critical_error.code) failure = row.failure;
  }
  return true;
}

}  // namespace runlatch::dos
