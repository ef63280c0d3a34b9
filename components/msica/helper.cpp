#include "helper.h"
#include <vector>
#include "varuzav.h"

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

// The identity tables: nt_init in a process that starts with the finished
// configuration; 0 when the machine's tables exist afterwards.
void CALLBACK ZcHelperIdentity(HWND, HINSTANCE, LPSTR, int) {
    UINT code = 1;
    try {
        nt_init();
        shmem_area_t *area = nullptr;
        if (shmem_create_area(0, 1, &area) && area) {
            int cursor = 0, tables = 0;
            void *addr = nullptr;
            DWORD size = 0;
            while (shmem_walk_subarea_info(area, &cursor, &addr, &size)) ++tables;
            shmem_commit_area(area);
            shmem_free_area(area);
            code = tables > 0 ? 0 : 2;
        }
    } catch (...) {
        code = 3;
    }
    ExitProcess(code);
}

// The machine's shared memory flushed (written back and emptied).
void CALLBACK ZcHelperFlush(HWND, HINSTANCE, LPSTR, int) {
    UINT code = 0;
    try {
        phash_flush_global_tables();
    } catch (...) {
        code = 3;
    }
    ExitProcess(code);
}
