// Work that must run in a process of its own: the shared memory stays
// mapped in the process that attaches it (its files could not be removed
// while the installer's process lives), and a process that starts after the
// configuration is written sees it whole. The helper is this DLL itself,
// started with the system's rundll32.exe from the folder the installer
// extracted it to (only the administrators can write there).
#pragma once
#include <windows.h>
#include <string>

namespace zcmsica {

// Runs the named helper entry of this DLL and waits (60 s at most): its
// exit code, or the system error that kept it from running.
DWORD run_helper(const char *entry, std::string *why);

} // namespace zcmsica

extern "C" {
// rundll32 entries: each exits the process with its result.
void CALLBACK ZcHelperIdentity(HWND, HINSTANCE, LPSTR, int);
void CALLBACK ZcHelperFlush(HWND, HINSTANCE, LPSTR, int);
}
