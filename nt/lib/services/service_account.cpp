// The broker service's configuration: its account, the comparison with
// this installation, and its dependencies.
#include "services/services.h"
#include "w32/text.h"
#include <mbstring.h>
#include <cstring>

namespace {

// The configuration of the row's service, read into buf. 0 or the error.
DWORD open_and_read(int index, DWORD access, vz::ServiceHandle *manager,
                    vz::ServiceHandle *service, void *buf) {
    const vz::ServiceRow *row = vz::service_row(index);
    if (!row || !row->name) return ERROR_INVALID_PARAMETER;
    manager->reset(::OpenSCManagerA(nullptr, nullptr, GENERIC_READ));
    if (!*manager) return ::GetLastError();
    service->reset(::OpenServiceA(manager->get(), row->name, access));
    if (!*service) return ::GetLastError();
    return vz::query_service_config(service->get(), buf);
}

int compare(const char *install_dir, const char *account, int *status) {
    alignas(QUERY_SERVICE_CONFIGA) BYTE buf[vz::kServiceConfigBytes];
    vz::ServiceHandle manager, service;
    DWORD e = open_and_read(vz::kBrokerRow, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS,
                            &manager, &service, buf);
    if (e) {
        vz::set_status(status, e);
        return 0;
    }
    SERVICE_STATUS s = {};
    if (!::QueryServiceStatus(service.get(), &s)) {
        vz::set_status(status, ::GetLastError());
        return 0;
    }
    vz::set_status(status, 0);
    const auto *cfg = reinterpret_cast<const QUERY_SERVICE_CONFIGA *>(buf);
    const char *command = build_service_command(vz::kBrokerRow, install_dir);
    return vz::broker_config_matches(*cfg, s.dwCurrentState, command, account) ? 1 : 0;
}

int query_account(int index, char *buffer, DWORD size, int *status) {
    alignas(QUERY_SERVICE_CONFIGA) BYTE buf[vz::kServiceConfigBytes];
    vz::ServiceHandle manager, service;
    DWORD e = open_and_read(index, SERVICE_QUERY_CONFIG, &manager, &service, buf);
    if (e) {
        vz::set_status(status, e);
        return 0;
    }
    const auto *cfg = reinterpret_cast<const QUERY_SERVICE_CONFIGA *>(buf);
    if (buffer && size) {
        vz::copy_bounded(buffer, size, cfg->lpServiceStartName ? cfg->lpServiceStartName : "");
    }
    return 1;
}

int set_deps(int *status) {
    alignas(QUERY_SERVICE_CONFIGA) BYTE buf[vz::kServiceConfigBytes];
    vz::ServiceHandle manager, service;
    DWORD e = open_and_read(vz::kBrokerRow, SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG,
                            &manager, &service, buf);
    if (e) {
        vz::set_status(status, e);
        return 0;
    }
    const auto *cfg = reinterpret_cast<const QUERY_SERVICE_CONFIGA *>(buf);
    const vz::ServiceRow &row = *vz::service_row(vz::kBrokerRow);
    const char *first = cfg->lpDependencies ? cfg->lpDependencies : "";
    if (std::strcmp(first, vz::first_dependency(row.dependencies)) != 0 &&
        !::ChangeServiceConfigA(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, row.dependencies,
                                nullptr, nullptr, row.display_name)) {
        vz::set_status(status, ::GetLastError());
        return 0;
    }
    vz::set_status(status, 0);
    return 1;
}

} // namespace

namespace vz {

bool broker_config_matches(const QUERY_SERVICE_CONFIGA &cfg, DWORD state, const char *command,
                           const char *account) noexcept {
    const ServiceRow &row = *service_row(kBrokerRow);
    auto ci_equal = [](const char *a, const char *b) {
        return _mbsicmp(reinterpret_cast<const unsigned char *>(a),
                        reinterpret_cast<const unsigned char *>(b)) == 0;
    };
    // Only the first dependency is compared; a service without a list fails.
    return state == SERVICE_RUNNING && cfg.dwServiceType == row.type &&
           cfg.dwStartType == row.start_type && cfg.dwErrorControl == row.error_control &&
           command && cfg.lpBinaryPathName && ci_equal(cfg.lpBinaryPathName, command) &&
           cfg.lpDependencies && cfg.lpDependencies[0] &&
           std::strcmp(cfg.lpDependencies, first_dependency(row.dependencies)) == 0 && account &&
           cfg.lpServiceStartName && std::strcmp(cfg.lpServiceStartName, account) == 0;
}

} // namespace vz

extern "C" int varuzav_compare_brkd_svc_acct(const char *install_dir, const char *account,
                                             int *status) {
    try {
        return compare(install_dir, account, status);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" int varuzav_query_svc_acct(int index, char *buffer, DWORD size, int *status) {
    try {
        return query_account(index, buffer, size, status);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" int varuzav_set_brkd_deps(int *status) {
    try {
        return set_deps(status);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
