// The paths of files: the form that reaches past 260 characters, whether a
// path leads to a device rather than to a file on a disk, and the name of
// the program a path starts.
#pragma once

#include <string>
#include <string_view>

namespace runlatch {

// The path as the full path Windows would take it for (from the current
// folder when relative, with . and .. and / resolved), in the form that
// reaches past 260 characters: behind \\?\ (\\?\UNC\ for a share). A path
// in that form or in the device namespace is left as it is.
std::wstring long_path(const std::wstring& path);

// Whether the path leads to a device: one in the device namespace (\\.\,
// \??\, or \\?\ with neither a drive nor a share behind it), or one with a
// DOS device name (CON, NUL, COM1, ... in any letter case, with or without
// an extension) as one of its parts.
bool names_a_device(std::wstring_view path);

// Whether the program at the path is cmd.exe, by the name Windows opens
// for it: the last part once . and .. are resolved, its trailing dots and
// blanks taken off, in any letter case. A path behind \\?\ or \??\ is
// taken as it stands, as Windows takes it.
bool names_cmd(std::wstring_view program);

}  // namespace runlatch
