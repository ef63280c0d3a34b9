// Loading system DLLs from the system directory only.
#pragma once
#include <windows.h>

namespace vz {

// Loads a system DLL from the system directory only; flags adds load
// options such as LOAD_LIBRARY_AS_DATAFILE for a message-table module.
HMODULE load_system_library(const wchar_t *name, DWORD flags = 0) noexcept;

} // namespace vz
