// Catching a structured exception that a system call raises (an RPC client
// stub whose server is not there, for instance) so that it never reaches
// the library's caller. The frames between the raise and the guard are
// unwound the system's way (their unwind handlers run), then the guard
// returns the exception's code. C++ exceptions and debugger notifications
// pass through untouched. The same frame technique as the area lock's fault
// guard, with an exception filter in place of a termination handler.
#pragma once
#include <windows.h>

namespace vz {

// Runs body(ctx): 0 when it returned normally, else the code of the
// structured exception that ended it.
DWORD run_catching_raised(void (*body)(void *), void *ctx) noexcept;

// True for the codes the guard lets pass (C++ exceptions of this tool chain,
// debug output, breakpoints).
bool raised_code_passes(DWORD code) noexcept;

} // namespace vz
