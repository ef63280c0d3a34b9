// The broker service's account, for the logon-right answer of last resort.
#include "accounts/broker_account.h"
#include <windows.h>
#include <cstring>
#include "services/services.h"

namespace vz {

bool broker_runs_as(const char *account) noexcept {
    const ServiceRow *row = service_row(kBrokerRow);
    if (!account || !row || !row->name) return false;
    ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
    if (!manager) return false;
    ServiceHandle service(::OpenServiceA(manager.get(), row->name,
                                         SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (!service) return false;
    alignas(QUERY_SERVICE_CONFIGA) BYTE config[kServiceConfigBytes];
    if (query_service_config(service.get(), config) != 0) return false;
    SERVICE_STATUS st = {};
    if (!::QueryServiceStatus(service.get(), &st)) return false;
    const char *name = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(config)->lpServiceStartName;
    return st.dwCurrentState == SERVICE_RUNNING && name && std::strcmp(name, account) == 0;
}

} // namespace vz
