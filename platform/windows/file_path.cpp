#include "platform/windows/file_path.h"

#include <windows.h>

#include <vector>

namespace runlatch {
namespace {

constexpr std::wstring_view long_form = L"\\\\?\\";
constexpr std::wstring_view long_share_form = L"\\\\?\\UNC\\";
constexpr std::wstring_view device_form = L"\\\\.\\";
constexpr std::wstring_view object_form = L"\\??\\";

wchar_t capital(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (capital(text[i]) != capital(prefix[i])) return false;
  }
  return true;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive(std::wstring_view text) {
  return text.size() >= 2 && capital(text[0]) >= L'A' && capital(text[0]) <= L'Z' &&
         text[1] == L':' && (text.size() == 2 || is_separator(text[2]));
}

// The names Windows keeps for devices in every folder. A digit may also be
// written as a superscript one, two or three.
bool is_device_name(std::wstring_view part) {
  // The name ends at its extension, at a colon, and before blanks.
  std::size_t end = part.find_first_of(L".:");
  // "nul.txt" is cut to "nul" and still names the device; a drive part "C:" is cut to "C", which
  // matches no name.
  if (end != std::wstring_view::npos) part = part.substr(0, end);
  while (!part.empty() && part.back() == L' ') part.remove_suffix(1);
  static constexpr std::wstring_view plain[] = {L"CON", L"PRN",    L"AUX",
                                                L"NUL", L"CONIN$", L"CONOUT$"};
  for (std::wstring_view name : plain) {
    if (part.size() == name.size() && starts_with(part, name)) return true;
  }
  if (part.size() != 4 || !(starts_with(part, L"COM") || starts_with(part, L"LPT"))) return false;
  wchar_t unit = part[3];
  return (unit >= L'0' && unit <= L'9') || unit == L'\u00B9' || unit == L'\u00B2' ||
         unit == L'\u00B3';
}

}  // namespace

std::wstring long_path(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // The first call counts the closing null and the second does not, so a length of size or more
  // means the path outgrew the buffer between the calls.
  if (length == 0 || length >= size) return path;
  full.resize(length);
  // Tested before the share form: \\.\COM1 also begins with two backslashes and would become
  // \\?\UNC\.\COM1.
  if (starts_with(full, long_form) || starts_with(full, device_form) ||
      starts_with(full, object_form)) {
    return full;
  }
  if (is_drive(full)) return std::wstring(long_form) + full;
  if (full.size() > 2 && is_separator(full[0]) && is_separator(full[1])) {
    // \\server\share\a becomes \\?\UNC\server\share\a; the prefix brings its own last backslash.
    return std::wstring(long_share_form) + full.substr(2);
  }
  return full;
}

bool names_a_device(std::wstring_view path) {
  if (starts_with(path, device_form) || starts_with(path, object_form)) return true;
  // The longer prefix goes first, since it also begins with long_form: "UNC\server" is no drive,
  // so every share would count as a device.
  if (starts_with(path, long_share_form)) {
    path.remove_prefix(long_share_form.size());
  } else if (starts_with(path, long_form)) {
    path.remove_prefix(long_form.size());
    if (!is_drive(path)) return true;
  }
  while (!path.empty()) {
    std::size_t end = 0;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (is_device_name(path.substr(0, end))) return true;
    path.remove_prefix(end < path.size() ? end + 1 : end);
  }
  return false;
}

bool names_cmd(std::wstring_view program) {
  const bool as_it_stands = starts_with(program, long_form) || starts_with(program, object_form);
  std::vector<std::wstring_view> parts;
  for (;;) {
    std::size_t end = 0;
    while (end < program.size() && program[end] != L'\\' &&
           (as_it_stands || program[end] != L'/')) {
      ++end;
    }
    std::wstring_view part = program.substr(0, end);
    const bool last = end == program.size();
    if (as_it_stands || part != L".") {
      if (!as_it_stands && part == L"..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() || last) {
        // A run of separators counts as one; a path that ends in one names
        // a folder.
        parts.push_back(part);
      }
    }
    if (last) break;
    program.remove_prefix(end + 1);
  }
  std::wstring_view name = parts.empty() ? std::wstring_view() : parts.back();
  if (!as_it_stands) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
  }
  constexpr std::wstring_view cmd = L"CMD.EXE";
  return name.size() == cmd.size() && starts_with(name, cmd);
}

}  // namespace runlatch
