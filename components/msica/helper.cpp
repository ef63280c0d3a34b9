#include "helper.h"
#include <vector>
#include "steps.h"
#include "steps_support.h"

namespace zcmsica {

DWORD run_helper(const char *entry, std::string *why) {
    HMODULE self = nullptr;
    char dll[MAX_PATH], system[MAX_PATH];
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&run_helper), &self)) {
        *why = "this module cannot be found";
        return GetLastError();
    }
    DWORD n = GetModuleFileNameA(self, dll, MAX_PATH);
    UINT s = GetSystemDirectoryA(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || s == 0 || s >= MAX_PATH - 16) {
        *why = "the helper's path is too long";
        return ERROR_BUFFER_OVERFLOW;
    }
    std::string program = std::string(system) + "\\rundll32.exe";
    std::string cmd = "\"" + program + "\" \"" + std::string(dll, n) + "\"," + entry;
    zcsteps::Ran how;
    DWORD code = zcsteps::run_and_wait(program.c_str(), cmd, CREATE_NO_WINDOW, system, &how);
    if (how == zcsteps::Ran::NotStarted) *why = "the helper process cannot be started";
    else if (how == zcsteps::Ran::TimedOut) *why = "the helper process did not finish in 60 s";
    else if (code != 0) *why = "the helper process answered " + std::to_string(code);
    return code;
}

} // namespace zcmsica

// The helper entries: the library's helper work in this process.
void CALLBACK ZcHelperIdentity(HWND, HINSTANCE, LPSTR, int) {
    UINT code = 3;
    try {
        code = zcsteps::run_helper_here(zcsteps::Helper::InitIdentity);
    } catch (...) {
    }
    ExitProcess(code);
}

void CALLBACK ZcHelperFlush(HWND, HINSTANCE, LPSTR, int) {
    UINT code = 3;
    try {
        code = zcsteps::run_helper_here(zcsteps::Helper::FlushSharedMemory);
    } catch (...) {
    }
    ExitProcess(code);
}
