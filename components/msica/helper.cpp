#include "helper.h"
#include <vector>
#include "steps.h"

namespace zcmsica {

namespace {

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h) CloseHandle(h);
    }
};

} // namespace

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
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, system, &si,
                        &pi)) {
        DWORD rc = GetLastError();
        *why = "the helper process cannot be started";
        return rc;
    }
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    if (WaitForSingleObject(process.h, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.h, WAIT_TIMEOUT);      // no helper left running
        *why = "the helper process did not finish in 60 s";
        return WAIT_TIMEOUT;
    }
    DWORD code = 1;
    GetExitCodeProcess(process.h, &code);
    if (code != 0) *why = "the helper process answered " + std::to_string(code);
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
