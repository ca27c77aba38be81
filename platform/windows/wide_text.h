// Text between Windows and the core: UTF-16 on the Windows side, UTF-8 in
// the core. An unpaired surrogate, which names and command lines may hold,
// takes its three-byte form there (as UTF-8 would write it, were it a
// character), so that every text comes back unit for unit.
#pragma once

#include <string>
#include <string_view>

namespace runlatch {

std::string utf8_of(std::wstring_view text);
// Bytes that begin no whole character each become U+FFFD.
std::wstring utf16_of(std::string_view text);

}  // namespace runlatch
