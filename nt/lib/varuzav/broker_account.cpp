// The broker service's account, for the logon-right answer of last resort.
#include "varuzav/broker_account.h"
#include <windows.h>
#include <cstring>

namespace vz {
namespace {

const char kBrokerService[] = "Brkd";
constexpr DWORD kConfigBytes = 1024;

struct ScHandle {
    SC_HANDLE h = nullptr;
    ~ScHandle() {
        if (h) ::CloseServiceHandle(h);
    }
};

} // namespace

bool broker_runs_as(const char *account) noexcept {
    if (!account) return false;
    ScHandle manager, service;
    manager.h = ::OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
    if (!manager.h) return false;
    service.h = ::OpenServiceA(manager.h, kBrokerService, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    if (!service.h) return false;
    alignas(QUERY_SERVICE_CONFIGA) BYTE config[kConfigBytes];
    DWORD needed = 0;
    if (!::QueryServiceConfigA(service.h, reinterpret_cast<QUERY_SERVICE_CONFIGA *>(config),
                               sizeof config, &needed))
        return false;
    SERVICE_STATUS st = {};
    if (!::QueryServiceStatus(service.h, &st)) return false;
    const char *name = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(config)->lpServiceStartName;
    return st.dwCurrentState == SERVICE_RUNNING && name && std::strcmp(name, account) == 0;
}

} // namespace vz
