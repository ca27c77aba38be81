// Where the run log lies, and whether a path leads to a device rather than
// to a file on a disk.
#pragma once

#include <string>
#include <string_view>

namespace runlatch {

// The file of that name in the folder as a full path in the form that
// reaches past 260 characters: behind \\?\ (\\?\UNC\ for a share). A
// folder already in the device namespace is left as it is.
std::wstring path_in_folder(const std::wstring& folder, std::wstring_view name);

// Whether the path leads to a device: one in the device namespace (\\.\,
// \??\, or \\?\ with neither a drive nor a share behind it), or one with a
// DOS device name (CON, NUL, COM1, ... in any letter case, with or without
// an extension) as one of its parts.
bool names_a_device(std::wstring_view path);

}  // namespace runlatch
