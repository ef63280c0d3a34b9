// The product's services: the broker, the lock manager, the file-system
// driver (the build for this platform, registered only when its driver file
// is there) and the credentials manager, the broker under the service
// account. Each program service is started and checked.
#include "steps_internal.h"

namespace zcsteps {

Result Session::State::services() {
    const std::string &target = in.target;
    Result failed;
    if (!in.services) {
        line("Product services", "not chosen");
        // An earlier install's services, stopped for the copy, run again.
        for (int row : stopped) {
            const ServiceRow *r = service_row(row);
            if (!start_service(r->name, row, &failed)) return failed;
            line(std::string("Service ") + r->name, "the earlier install's, running again");
        }
        return Result();
    }
    if (!settle_account(&failed)) return failed;
    int driver_row = nt_osinfo() == 0x200 ? 2 : 3;
    const int rows[] = {0, 1, driver_row, 4};
    std::string account = domain + "\\" + user;
    for (int row : rows) {
        const ServiceRow *r = service_row(row);
        std::string name = std::string("Service ") + r->name;
        if (r->driver) {
            std::string file = driver_file(r->program);
            if (file.empty() || !exists(file)) {
                line(name, "not registered: its driver file " + (file.empty() ? std::string(r->program) : file) +
                               " is not on this machine");
                continue;
            }
        } else if (!exists(target + "\\" + r->program)) {
            line(name, "not registered: its program " + target + "\\" + r->program + " is not there");
            return failure(ERROR_FILE_NOT_FOUND,
                           std::string("the program of the service ") + r->name + " is missing from the payload");
        }
        char before[260] = "";
        int status = 0;
        if (varuzav_query_svc_acct(row, before, sizeof before, &status)) {
            std::string image;
            bool gone = false;
            bool ours = service_image(r->name, &image, &gone) &&
                        (r->driver ? lstrcmpiA(image.c_str(), r->program) == 0 : image_path_is(image, target, r->program));
            if (!ours) {
                line(name, "exists already (runs " + image + " as " + std::string(before) + "); left as it is");
                continue;
            }
            // The earlier install's service of this target: kept, and
            // started again with the copied program.
            if (r->driver) {
                line(name, "present (" + image + ")");
                continue;
            }
            if (!start_service(r->name, row, &failed)) return failed;
            line(name, "present and running, runs as " + std::string(before) + " (" + image + ")");
            continue;
        }
        const char *acct = row == 0 ? account.c_str() : nullptr;
        const char *pw = row == 0 ? in.password.c_str() : nullptr;
        if (!note("service", {std::to_string(row)})) return record_failed();
        status = 0;
        if (!varuzav_install_service(row, target.c_str(), acct, pw, &status)) {
            line(name, "not installed: " + error_text(static_cast<DWORD>(status)));
            return failure(static_cast<DWORD>(status), std::string("the service ") + r->name +
                                                           " cannot be installed: " + error_text(static_cast<DWORD>(status)));
        }
        on_undo(std::string("remove the service ") + r->name, [row] {
            int st = 0;
            varuzav_stop_service(row, &st);
            varuzav_wait_service(row, 0, 30000, &st);
            return varuzav_remove_service(row, &st) ? DWORD{0} : static_cast<DWORD>(st);
        });
        char now[260] = "";
        varuzav_query_svc_acct(row, now, sizeof now, &status);
        std::string runs = now[0] ? ", runs as " + std::string(now) : "";
        if (r->driver) {
            line(name, "installed" + runs);
            continue;
        }
        if (!start_service(r->name, row, &failed)) return failed;
        line(name, "installed and running" + runs + " (" + target + "\\" + r->program + ")");
    }
    return Result();
}

// Starts a program service and waits for it to run: false (the install
// stops) when it does not.
bool Session::State::start_service(const char *name, int row, Result *failed) {
    DWORD rc = 0;
    {
        Service manager, service;
        manager.h = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (manager.h) service.h = OpenServiceA(manager.h, name, SERVICE_START);
        if (!service.h || !StartServiceA(service.h, 0, nullptr)) rc = GetLastError();
    }
    if (rc == ERROR_SERVICE_ALREADY_RUNNING) rc = 0;
    int st = 0;
    if (rc == 0 && !varuzav_wait_service(row, 1, 30000, &st)) rc = st ? static_cast<DWORD>(st) : ERROR_SERVICE_REQUEST_TIMEOUT;
    if (rc == 0) return true;
    line(std::string("Service ") + name, "installed; it does not start: " + error_text(rc));
    *failed = failure(rc, std::string("the service ") + name + " does not start: " + error_text(rc));
    return false;
}

} // namespace zcsteps
