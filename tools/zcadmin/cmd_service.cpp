// zcadmin service install|remove|stop|wait|query|account|deps ROW ..., zcadmin
// vdd add|remove NAME, and the services block of the report.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The rows of the service definition table as the tool shows them (row 5,
// the password test's, has a name only while a test runs in its process).
const char *const kRowNames[6] = {"Brkd", "VoziRov", "Lyfs", "Lyfs", "zccredmgr", nullptr};

int parse_row(const std::string &text) {
    unsigned long row = zc::parse_u32(text, "row");
    if (row > 5) throw zc::UsageError("row must be 0..5: '" + text + "'");
    return static_cast<int>(row);
}

const char *state_text(DWORD state) {
    switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continue pending";
    case SERVICE_PAUSE_PENDING: return "pause pending";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown";
    }
}

// A service handle closed on every path.
struct Scm {
    SC_HANDLE h = nullptr;
    explicit Scm(SC_HANDLE v) : h(v) {}
    ~Scm() { if (h) CloseServiceHandle(h); }
    Scm(const Scm &) = delete;
    Scm &operator=(const Scm &) = delete;
};

// The state of a service by name: true with *state, or false with *error.
bool service_state(const char *name, DWORD *state, DWORD *error) {
    Scm scm(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm.h) { *error = GetLastError(); return false; }
    Scm svc(OpenServiceA(scm.h, name, SERVICE_QUERY_STATUS));
    if (!svc.h) { *error = GetLastError(); return false; }
    SERVICE_STATUS s = {};
    if (!QueryServiceStatus(svc.h, &s)) { *error = GetLastError(); return false; }
    *state = s.dwCurrentState;
    return true;
}

int print_query(int row) {
    const char *name = kRowNames[row];
    if (!name) return zc::fail("row 5 has no name outside a password test", ERROR_INVALID_PARAMETER);
    Scm scm(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm.h) return zc::fail("service manager", GetLastError());
    Scm svc(OpenServiceA(scm.h, name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (!svc.h) return zc::fail(name, GetLastError());
    DWORD needed = 0;
    QueryServiceConfigA(svc.h, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    auto *c = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
    if (!QueryServiceConfigA(svc.h, c, static_cast<DWORD>(buf.size()), &needed))
        return zc::fail(name, GetLastError());
    SERVICE_STATUS s = {};
    if (!QueryServiceStatus(svc.h, &s)) return zc::fail(name, GetLastError());
    std::string deps;
    for (const char *d = c->lpDependencies; d && *d; d += std::strlen(d) + 1)
        deps += (deps.empty() ? "" : ", ") + std::string(d);
    std::printf("%-14s %s\n", "name", name);
    std::printf("%-14s %s\n", "display name", c->lpDisplayName ? c->lpDisplayName : "");
    std::printf("%-14s %s\n", "state", state_text(s.dwCurrentState));
    std::printf("%-14s 0x%lx\n", "type", c->dwServiceType);
    std::printf("%-14s %lu\n", "start type", c->dwStartType);
    std::printf("%-14s %lu\n", "error control", c->dwErrorControl);
    std::printf("%-14s %s\n", "command", c->lpBinaryPathName ? c->lpBinaryPathName : "");
    std::printf("%-14s %s\n", "group", c->lpLoadOrderGroup ? c->lpLoadOrderGroup : "");
    std::printf("%-14s %s\n", "dependencies", deps.c_str());
    std::printf("%-14s %s\n", "account", c->lpServiceStartName ? c->lpServiceStartName : "");
    return 0;
}

int cmd_service(const zc::Args &in) {
    zc::Args args = in;
    std::string account = zc::take_option(args, "--account");
    if (args.size() < 2)
        throw zc::UsageError("service install ROW DIR [--account ACCOUNT] (the password on "
                             "standard input) | remove|stop|query|account|deps ROW | wait ROW "
                             "running|stopped [TIMEOUT_MS] | account 0 DIR ACCOUNT");
    const std::string verb = args[0];
    int row = parse_row(args[1]);
    int status = 0;
    auto done = [&](int ok, const std::string &what) {
        if (!ok) return zc::fail(what, static_cast<unsigned long>(status));
        if (status) std::printf("%s (status %d: %s)\n", what.c_str(), status,
                                zc::error_text(static_cast<unsigned long>(status)).c_str());
        else
            std::printf("%s\n", what.c_str());
        return 0;
    };
    if (verb == "install") {
        if (args.size() != 3) throw zc::UsageError("service install ROW DIR [--account ACCOUNT]");
        // The password is read from standard input, never from the command line.
        std::string password;
        if (!account.empty()) std::getline(std::cin, password);
        int ok = varuzav_install_service(row, args[2].c_str(), account.empty() ? nullptr : account.c_str(),
                                         account.empty() ? nullptr : password.c_str(), &status);
        password.assign(password.size(), '\0');
        return done(ok, "installed row " + args[1]);
    }
    if (args.size() == 2 && verb == "remove")
        return done(varuzav_remove_service(row, &status), "removed row " + args[1]);
    if (args.size() == 2 && verb == "stop") {
        int ok = varuzav_stop_service(row, &status);
        return done(ok, status ? "row " + args[1] + " needs no stop" : "stop requested for row " + args[1]);
    }
    if (verb == "wait" && (args.size() == 3 || args.size() == 4)) {
        if (args[2] != "running" && args[2] != "stopped")
            throw zc::UsageError("service wait ROW running|stopped [TIMEOUT_MS]");
        unsigned long timeout = args.size() == 4 ? zc::parse_u32(args[3], "time-out") : 30000;
        return done(varuzav_wait_service(row, args[2] == "running", static_cast<unsigned>(timeout),
                                         &status),
                    "row " + args[1] + " is " + args[2]);
    }
    if (args.size() == 2 && verb == "query") return print_query(row);
    if (verb == "account" && args.size() == 2) {
        char buf[512] = {};
        if (!varuzav_query_svc_acct(row, buf, sizeof buf, &status))
            return zc::fail("account of row " + args[1], static_cast<unsigned long>(status));
        std::printf("%s\n", buf);
        return 0;
    }
    if (verb == "account" && args.size() == 4) {
        if (row != 0) throw zc::UsageError("service account 0 DIR ACCOUNT compares the broker only");
        int same = varuzav_compare_brkd_svc_acct(args[2].c_str(), args[3].c_str(), &status);
        if (status) return zc::fail("broker comparison", static_cast<unsigned long>(status));
        std::printf("%s\n", same ? "the broker runs as configured under that account"
                                 : "the broker does not run as configured under that account");
        return same ? 0 : 1;
    }
    if (verb == "deps" && args.size() == 2) {
        if (row != 0) throw zc::UsageError("service deps 0: only the broker's dependencies are fixed");
        return done(varuzav_set_brkd_deps(&status), "the broker's dependencies are the table's");
    }
    throw zc::UsageError("unknown service command (see zcadmin service --help)");
}

int cmd_vdd(const zc::Args &args) {
    if (args.size() != 2 || (args[0] != "add" && args[0] != "remove"))
        throw zc::UsageError("vdd add|remove NAME");
    DWORD rc = args[0] == "add" ? varuzav_install_vdd(args[1].c_str())
                                : varuzav_uninstall_vdd(args[1].c_str());
    if (rc) return zc::fail("vdd " + args[0] + " " + args[1], rc);
    std::printf("%s %s\n", args[1].c_str(), args[0] == "add" ? "is listed" : "is not listed");
    return 0;
}

void report_services() {
    for (int row = 0; row < 6; ++row) {
        const char *name = kRowNames[row];
        if (!name) {
            std::printf("%d  %-12s %s\n", row, "BrkdPasswdTest*", "named only during a password test");
            continue;
        }
        DWORD state = 0, error = 0;
        if (!service_state(name, &state, &error)) {
            std::printf("%d  %-12s %s\n", row, name,
                        error == ERROR_SERVICE_DOES_NOT_EXIST ? "not installed"
                                                              : ("(" + zc::error_text(error) + ")").c_str());
            continue;
        }
        char account[256] = {};
        int status = 0;
        if (!varuzav_query_svc_acct(row, account, sizeof account, &status)) account[0] = 0;
        std::printf("%d  %-12s installed  %-14s %s\n", row, name, state_text(state),
                    account[0] ? account : "(no account)");
    }
}

} // namespace

ZC_REGISTER_COMMAND("service",
                    "service install|remove|stop|wait|query|account|deps ROW ...",
                    cmd_service);
ZC_REGISTER_COMMAND("vdd", "vdd add|remove NAME", cmd_vdd);
ZC_REGISTER_REPORT(60, "services", report_services);
