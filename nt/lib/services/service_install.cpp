// Installing (or reconfiguring) and removing the services of the service
// definition table.
#include "services/services.h"

namespace {

constexpr int kLineInstallOpenManager = 814;
constexpr int kLineInstallCreate = 835;
constexpr int kLineInstallOpenService = 846;
constexpr int kLineInstallChange = 859;
constexpr int kLineRemoveOpenManager = 898;
constexpr int kLineRemoveOpenService = 905;
constexpr int kLineRemoveDelete = 914;

int install(int index, const char *install_dir, const char *account, const char *password,
            int *status) {
    const vz::ServiceRow *row = vz::service_row(index);
    if (!row || !row->name) {
        vz::set_status(status, ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Only the broker and the test service run under a given account; the
    // others run as LocalSystem (a driver has no account).
    if (index != vz::kBrokerRow && index != vz::kTestServiceRow) {
        account = nullptr;
        password = nullptr;
    }
    const char *command = build_service_command(index, install_dir);
    if (!command) {
        vz::set_status(status, ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    vz::ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        DWORD e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("OpenSCManager", kLineInstallOpenManager, e);
        return 0;
    }
    vz::ServiceHandle service(::CreateServiceA(
        manager.get(), row->name, row->display_name, SERVICE_ALL_ACCESS, row->type,
        row->start_type, row->error_control, command, row->load_order_group, nullptr,
        row->dependencies, account, password));
    if (service) {
        vz::set_status(status, 0);
        return 1;
    }
    DWORD e = ::GetLastError();
    if (e != ERROR_SERVICE_EXISTS) {
        vz::set_status(status, e);
        vz::trace_service_call("CreateService", kLineInstallCreate, e);
        return 0;
    }
    service.reset(::OpenServiceA(manager.get(), row->name, SERVICE_CHANGE_CONFIG));
    if (!service) {
        e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("OpenService", kLineInstallOpenService, e);
        return 0;
    }
    if (!::ChangeServiceConfigA(service.get(), row->type, row->start_type, row->error_control,
                                command, row->load_order_group, nullptr, row->dependencies,
                                account, password, row->display_name)) {
        e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("ChangeServiceConfig", kLineInstallChange, e);
        return 0;
    }
    vz::set_status(status, 0);
    return 1;
}

int remove(int index, int *status) {
    const vz::ServiceRow *row = vz::service_row(index);
    if (!row || !row->name) {
        vz::set_status(status, ERROR_INVALID_PARAMETER);
        return 0;
    }
    vz::ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        DWORD e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("OpenSCManager", kLineRemoveOpenManager, e);
        return 0;
    }
    vz::ServiceHandle service(::OpenServiceA(manager.get(), row->name, DELETE));
    if (!service) {
        DWORD e = ::GetLastError();
        if (e == ERROR_SERVICE_DOES_NOT_EXIST) {
            vz::set_status(status, 0);
            return 1;
        }
        vz::set_status(status, e);
        vz::trace_service_call("OpenService", kLineRemoveOpenService, e);
        return 0;
    }
    if (!::DeleteService(service.get())) {
        DWORD e = ::GetLastError();
        if (e == ERROR_SERVICE_DOES_NOT_EXIST) {
            vz::set_status(status, 0);
            return 1;
        }
        vz::set_status(status, e);
        vz::trace_service_call("DeleteService", kLineRemoveDelete, e);
        return 0;
    }
    vz::set_status(status, 0);
    return 1;
}

} // namespace

extern "C" int varuzav_install_service(int index, const char *install_dir, const char *account,
                                       const char *password, int *status) {
    try {
        return install(index, install_dir, account, password, status);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

extern "C" int varuzav_remove_service(int index, int *status) {
    try {
        return remove(index, status);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
