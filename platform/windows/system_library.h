// The system's libraries, from the system folder only: a DLL of the same
// name beside the program (or in the current folder, or on PATH) would run
// inside it.
#pragma once

#include <windows.h>

namespace runlatch {

// Every library loaded later by name, the system's own loads for the
// program included, is looked for in the system folder alone. Called first
// thing.
void search_system_folder_only();

// The system library of that name, from the system folder; null when it
// cannot be loaded.
HMODULE load_system_library(const wchar_t* name);

// The function of that name in the library, as the type it is called as.
template <typename Function>
Function library_function(HMODULE library, const char* name) {
  return library == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

}  // namespace runlatch
