// Stopping a service of the table and waiting for a state.
#include "services/services.h"

namespace {

int stop(int index, int *status) {
    vz::set_status(status, 0);
    const vz::ServiceRow *row = vz::service_row(index);
    if (!row || !row->name) {
        vz::set_status(status, ERROR_INVALID_PARAMETER);
        return 0;
    }
    vz::ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        vz::set_status(status, ::GetLastError());
        return 0;
    }
    vz::ServiceHandle service(::OpenServiceA(manager.get(), row->name, SERVICE_STOP));
    if (!service) {
        DWORD e = ::GetLastError();
        vz::set_status(status, e);
        // A service that does not exist needs no stopping.
        return e == ERROR_SERVICE_DOES_NOT_EXIST ? 1 : 0;
    }
    SERVICE_STATUS s = {};
    if (::ControlService(service.get(), SERVICE_CONTROL_STOP, &s)) return 1;
    DWORD e = ::GetLastError();
    vz::set_status(status, e);
    return (e == ERROR_INVALID_SERVICE_CONTROL || e == ERROR_SERVICE_DOES_NOT_EXIST ||
            e == ERROR_SERVICE_NOT_ACTIVE)
               ? 1
               : 0;
}

int wait(int index, int running, unsigned int timeout_ms, int *status) {
    vz::set_status(status, 0);
    const vz::ServiceRow *row = vz::service_row(index);
    if (!row || !row->name) {
        vz::set_status(status, ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD target = running ? SERVICE_RUNNING : SERVICE_STOPPED;
    vz::ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        vz::set_status(status, ::GetLastError());
        return 0;
    }
    vz::ServiceHandle service(::OpenServiceA(manager.get(), row->name, SERVICE_QUERY_STATUS));
    if (!service) {
        vz::set_status(status, ::GetLastError());
        return 0;
    }
    SERVICE_STATUS s = {};
    if (!::QueryServiceStatus(service.get(), &s)) {
        vz::set_status(status, ::GetLastError());
        return 0;
    }
    if (s.dwCurrentState == target) return 1;
    // Each step sleeps a tenth of the wait hint (1 to 10 s) and looks again.
    // The time-out counts only once the service has gone a whole wait hint
    // without advancing its checkpoint; a service that keeps advancing it
    // is waited for.
    unsigned long long slept = 0, since_progress = 0;
    DWORD checkpoint = s.dwCheckPoint;
    for (;;) {
        DWORD hint = s.dwWaitHint;
        DWORD step = vz::service_wait_step_ms(hint);
        ::Sleep(step);
        slept += step;
        since_progress += step;
        if (!::QueryServiceStatus(service.get(), &s)) {
            vz::set_status(status, ::GetLastError());
            return 0;
        }
        // A service that has reached the state counts as there, even when
        // the time is up (its checkpoint then reads 0).
        if (s.dwCurrentState == target) return 1;
        if (s.dwCheckPoint > checkpoint) {
            checkpoint = s.dwCheckPoint;
            since_progress = 0;
        } else {
            // A checkpoint that went back (a new pending phase) starts over.
            checkpoint = s.dwCheckPoint;
            if (since_progress >= vz::service_progress_limit_ms(hint) && slept > timeout_ms) {
                vz::set_status(status, ERROR_SERVICE_REQUEST_TIMEOUT);
                return 0;
            }
        }
    }
}

} // namespace

extern "C" int varuzav_stop_service(int index, int *status) {
    try {
        return stop(index, status);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" int varuzav_wait_service(int index, int running, unsigned int timeout_ms,
                                    int *status) {
    try {
        return wait(index, running, timeout_ms, status);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
