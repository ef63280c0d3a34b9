#include "service_lock.h"
#include "vztest.h"
#include <cstdio>

namespace vzt {

namespace {

struct Scm {
    SC_HANDLE h = nullptr;
    explicit Scm(SC_HANDLE v) : h(v) {}
    ~Scm() { if (h) CloseServiceHandle(h); }
    Scm(const Scm &) = delete;
    Scm &operator=(const Scm &) = delete;
};

DWORD query_state(SC_HANDLE s, DWORD *pid) {
    SERVICE_STATUS_PROCESS st = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(s, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(&st),
                              sizeof st, &needed))
        return 0;
    if (pid) *pid = st.dwProcessId;
    return st.dwCurrentState;
}

} // namespace

ServiceManagerLock::ServiceManagerLock() {
    mutex_ = CreateMutexA(nullptr, FALSE, "Local\\vzt-service-manager");
    if (mutex_ && WaitForSingleObject(mutex_, 300000) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the service manager stayed busy for 300 s";
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
}

ServiceManagerLock::~ServiceManagerLock() {
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

bool wait_service_state(const char *name, DWORD state, DWORD timeout_ms) {
    Scm scm(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm.h) return false;
    Scm svc(OpenServiceA(scm.h, name, SERVICE_QUERY_STATUS));
    if (!svc.h) return false;
    DWORD start = GetTickCount();
    for (;;) {
        if (query_state(svc.h, nullptr) == state) return true;
        if (GetTickCount() - start > timeout_ms) return false;
        Sleep(20);
    }
}

void remove_service_hard(const char *name, DWORD timeout_ms) {
    Scm scm(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm.h) return;
    Scm svc(OpenServiceA(scm.h, name, SERVICE_ALL_ACCESS));
    if (!svc.h) return;
    DWORD pid = 0;
    DWORD state = query_state(svc.h, &pid);
    if (state && state != SERVICE_STOPPED) {
        // A service that refuses the control (start pending) is waited for
        // as well; its process is ended only as a last resort.
        SERVICE_STATUS ss = {};
        ControlService(svc.h, SERVICE_CONTROL_STOP, &ss);
        DWORD start = GetTickCount();
        while (query_state(svc.h, &pid) != SERVICE_STOPPED && GetTickCount() - start < timeout_ms)
            Sleep(20);
        if (query_state(svc.h, &pid) != SERVICE_STOPPED && pid) {
            HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
            if (p) {
                TerminateProcess(p, 1);
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
        }
    }
    DeleteService(svc.h);
}

bool warm_up_service_manager(const std::string &exe_path) {
    static int done = 0;
    if (done) return done > 0;
    char name[64];
    std::snprintf(name, sizeof name, "VztWarmUp%lu", GetCurrentProcessId());
    std::string command = "\"" + exe_path + "\"";
    bool ok = false;
    {
        Scm scm(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (scm.h) {
            Scm svc(CreateServiceA(scm.h, name, name, SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                   SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr,
                                   nullptr, nullptr, nullptr));
            if (svc.h && StartServiceA(svc.h, 0, nullptr))
                ok = true;
        }
    }
    if (ok) ok = wait_service_state(name, SERVICE_RUNNING, 60000);
    remove_service_hard(name);
    done = ok ? 1 : -1;
    return ok;
}

} // namespace vzt
