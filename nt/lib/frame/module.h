// The module this library lives in, and the class library's module state
// (instance and resource handles) that the dialog layer reads.
#pragma once
#include <windows.h>
#include <string>

namespace vz {

struct ClassLibraryModuleState {
    HINSTANCE instance;     // this module, as the dialog classes' instance
    HINSTANCE resources;    // where the resource search starts
};
extern ClassLibraryModuleState g_module_state;

// The module that contains this code (varuzav.dll, or the program that links
// the units statically).
HMODULE this_module() noexcept;
// Directory of this_module() with a trailing backslash, as a wide string.
std::wstring this_module_dir();

} // namespace vz
