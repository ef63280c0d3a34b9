// The demo payload's service program: one source built as each program
// service of the product (bin\brkd_server.exe, bin\vozirov.exe,
// bin\zccredmgr.exe). Started by the service manager, it reports running
// and waits; it stops on the stop (or shutdown) control. Started by hand,
// it says what it is and ends.
#include <windows.h>
#include <cstdio>

namespace {

struct Event {
    HANDLE h = nullptr;
    ~Event() { if (h) CloseHandle(h); }
};

Event g_stop;
SERVICE_STATUS_HANDLE g_status = nullptr;

void report(DWORD state, DWORD exit_code, DWORD wait_hint) {
    static DWORD checkpoint = 1;
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = exit_code;
    s.dwWaitHint = wait_hint;
    s.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED) ? 0 : checkpoint++;
    if (g_status) SetServiceStatus(g_status, &s);
}

DWORD WINAPI control(DWORD code, DWORD, void *, void *) {
    switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING, NO_ERROR, 2000);
        SetEvent(g_stop.h);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI service_main(DWORD argc, char **argv) {
    // An own-process service: the name it registers under is its own.
    g_status = RegisterServiceCtrlHandlerExA(argc > 0 && argv[0] ? argv[0] : "", control, nullptr);
    if (!g_status) return;
    report(SERVICE_START_PENDING, NO_ERROR, 2000);
    g_stop.h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!g_stop.h) {
        report(SERVICE_STOPPED, GetLastError(), 0);
        return;
    }
    report(SERVICE_RUNNING, NO_ERROR, 0);
    WaitForSingleObject(g_stop.h, INFINITE);
    report(SERVICE_STOPPED, NO_ERROR, 0);
}

} // namespace

int main() {
    char name[] = "";
    SERVICE_TABLE_ENTRYA table[] = {{name, service_main}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherA(table)) return 0;
    DWORD e = GetLastError();
    if (e == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        std::fprintf(stderr, "This is a service program of the Zelcor product: the service manager starts it.\n");
        return 1;
    }
    std::fprintf(stderr, "The service dispatcher cannot start (error %lu).\n", static_cast<unsigned long>(e));
    return 2;
}
