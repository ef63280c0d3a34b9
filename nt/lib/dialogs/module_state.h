// The dialog layer's module state: the current application name that the
// module reports, and the module instance the dialog classes belong to (set
// by the library entry; the module containing this code otherwise).
#pragma once
#include <windows.h>
#include <string>

namespace vz::dlg {

// "Zelcor Install": the name every installer page sets when it is built.
extern const char kInstallAppName[];

// The module's current application name (empty until a page sets one).
std::string app_name();
void set_app_name(const char *name);

// The module instance of the dialog classes (varuzav.dll, or the program
// that links the units statically).
HINSTANCE module_instance() noexcept;

} // namespace vz::dlg
