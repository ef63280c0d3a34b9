// A service for the service-control tests, copied under the names the
// service definition table expects (testsvc.exe, bin\brkd_server.exe...).
// Its behaviour comes from the file next to it with the extension ".mode"
// (no file: "run"):
//   run                 running until the stop control
//   pending HINT        start pending (one checkpoint) for 0.8 s, then stopped
//   progress N HINT     start pending, the checkpoint advancing N times every
//                       HINT/2 ms, then running
//   late HINT MS        start pending (one checkpoint, wait hint HINT) for
//                       MS ms, then running
//   runfirst HINT MS    start pending (wait hint HINT) for 1.2 s, then running;
//                       MS ms later connects to the test pipe and writes 1
//   silent              running, connects to the test pipe, never writes
//   stall HINT          running; on stop, stop pending with one checkpoint
//                       for 2.5 s, then stopped
// It writes its start arguments (one a line, the service name first) to the
// file with the extension ".args".
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "services/test_pipe_protocol.h"

namespace {

SERVICE_STATUS_HANDLE g_handle = nullptr;
HANDLE g_stop = nullptr;
SERVICE_STATUS g_st = {};
char g_mode[32] = "run";
DWORD g_n = 0, g_hint = 0;
std::string g_base;          // exe path without ".exe"

void report(DWORD state, DWORD hint, DWORD checkpoint) {
    g_st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_st.dwCurrentState = state;
    g_st.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    g_st.dwWaitHint = hint;
    g_st.dwCheckPoint = checkpoint;
    SetServiceStatus(g_handle, &g_st);
}

DWORD WINAPI control(DWORD code, DWORD, void *, void *) {
    if (code == SERVICE_CONTROL_STOP) {
        if (std::strcmp(g_mode, "stall") == 0)
            report(SERVICE_STOP_PENDING, g_hint, 1);
        else
            report(SERVICE_STOP_PENDING, 100, 1);
        SetEvent(g_stop);
        return NO_ERROR;
    }
    return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void read_mode() {
    FILE *f = std::fopen((g_base + ".mode").c_str(), "r");
    if (!f) return;
    unsigned long a = 0, b = 0;
    char mode[32] = "";
    int n = std::fscanf(f, "%31s %lu %lu", mode, &a, &b);
    std::fclose(f);
    if (n >= 1) std::snprintf(g_mode, sizeof g_mode, "%s", mode);
    if (std::strcmp(g_mode, "progress") == 0 || std::strcmp(g_mode, "late") == 0 ||
        std::strcmp(g_mode, "runfirst") == 0) {
        g_n = static_cast<DWORD>(a);
        g_hint = static_cast<DWORD>(b);
    } else {
        g_hint = static_cast<DWORD>(a);
    }
}

void WINAPI service_main(DWORD argc, char **argv) {
    const char *name = argc > 0 && argv[0] ? argv[0] : "";
    if (FILE *f = std::fopen((g_base + ".args").c_str(), "wb")) {
        for (DWORD i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i] ? argv[i] : "");
        std::fclose(f);
    }
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_handle = RegisterServiceCtrlHandlerExA(name, control, nullptr);
    if (!g_handle) return;
    if (std::strcmp(g_mode, "pending") == 0) {
        report(SERVICE_START_PENDING, g_hint, 1);
        Sleep(800);
        report(SERVICE_STOPPED, 0, 0);
        return;
    }
    if (std::strcmp(g_mode, "progress") == 0) {
        for (DWORD i = 1; i <= g_n; ++i) {
            report(SERVICE_START_PENDING, g_hint, i);
            Sleep(g_hint / 2);
        }
    }
    bool run_first = std::strcmp(g_mode, "runfirst") == 0;
    if (std::strcmp(g_mode, "late") == 0) {
        report(SERVICE_START_PENDING, g_n, 1);
        Sleep(g_hint);
    }
    if (run_first) {
        report(SERVICE_START_PENDING, g_n, 1);
        Sleep(1200);
    }
    report(SERVICE_RUNNING, 0, 0);
    if (run_first) Sleep(g_hint);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    vz::test_pipe::Endpoint endpoint;
    char pipe_name[vz::test_pipe::kNameBytes];
    if ((std::strcmp(g_mode, "silent") == 0 || run_first) &&
        vz::test_pipe::parse_args(argc, argv, &endpoint) &&
        vz::test_pipe::compose_name(name, endpoint.suffix, pipe_name, sizeof pipe_name))
        pipe = CreateFileA(pipe_name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (run_first && pipe != INVALID_HANDLE_VALUE) {
        DWORD one = 1, n = 0;
        WriteFile(pipe, &one, sizeof one, &n, nullptr);
    }
    WaitForSingleObject(g_stop, 30000);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    if (std::strcmp(g_mode, "stall") == 0) Sleep(2500);
    report(SERVICE_STOPPED, 0, 0);
}

LONG WINAPI on_fault(EXCEPTION_POINTERS *) {
    std::fprintf(stderr, "fakesvc: unhandled exception\n");
    ExitProcess(3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main() {
    SetUnhandledExceptionFilter(on_fault);
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    g_base.assign(path, n);
    size_t dot = g_base.find_last_of('.');
    if (dot != std::string::npos) g_base.resize(dot);
    read_mode();
    char empty[1] = "";
    SERVICE_TABLE_ENTRYA table[] = {{empty, service_main}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
