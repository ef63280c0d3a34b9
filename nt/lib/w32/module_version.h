// The file version of a loaded module from its version resource.
#pragma once
#include <windows.h>
#include <string>

namespace vz {

// "a.b.c.d" from the module's fixed file information; empty when the
// module has no version resource or it cannot be read. version.dll is
// loaded late, from the system directory.
std::string module_file_version(HMODULE module);

} // namespace vz
