// zcadmin service install|remove|stop|wait|query|account|deps ROW ...: the
// rows of the service definition table; and the services block of the
// report.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

// The rows of the service definition table as the tool shows them (row 5,
// the password test's, has a name only while a test runs in its process),
// with the dependencies the table writes.
struct Row {
    const char *name;
    std::vector<std::string> deps;
};
const Row kRows[6] = {
    {"Brkd", {"RpcSs", "TcpIp"}}, {"VoziRov", {}},        {"Lyfs", {"TcpIp", "+TDI"}},
    {"Lyfs", {"TcpIp", "+TDI"}},  {"zccredmgr", {"Lyfs"}}, {nullptr, {}},
};

#define ZC_ROW_HELP                                                                                    \
    "ROW: 0 Brkd (the broker), 1 VoziRov, 2 and 3 Lyfs (driver builds 40 and 50), 4 zccredmgr, 5 the " \
    "password-test service (named only during a password test)"

int parse_row(zc::Call &call, size_t at = 0) {
    unsigned long row;
    try {
        row = zc::parse_u32(call.args[at], "ROW");
    } catch (const zc::UsageError &e) {
        call.usage(e.what());
    }
    if (row > 5) call.usage("ROW is 0 to 5: '" + call.args[at] + "'");
    return static_cast<int>(row);
}

// The row's service name; a usage error for row 5, which has none here.
std::string row_name(zc::Call &call, int row) {
    if (!kRows[row].name) call.usage("row 5 (the password-test service) is named only during a password test");
    return kRows[row].name;
}

std::string row_label(int row) {
    return "row " + std::to_string(row) + " (" + (kRows[row].name ? kRows[row].name : "password test") + ")";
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

// What the service manager keeps of a service.
struct Facts {
    DWORD error = 0;        // 0, or why the service cannot be read (1060: not installed)
    DWORD state = 0;
    std::string display, command, group, account;
    DWORD type = 0, start = 0, error_control = 0;
    std::vector<std::string> deps;
};

std::vector<std::string> multi_sz(const char *p, size_t bytes) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < bytes && p[i]) {
        size_t n = strnlen(p + i, bytes - i);
        out.emplace_back(p + i, n);
        i += n + 1;
    }
    return out;
}

// The dependencies the platform stores for the service: the service
// manager's list, or (where it gives none) the service's registry values.
std::vector<std::string> stored_deps(const std::string &name, const char *from_config) {
    std::vector<std::string> deps;
    for (const char *d = from_config; d && *d; d += std::strlen(d) + 1) deps.push_back(d);
    if (!deps.empty()) return deps;
    const std::string key = "System\\CurrentControlSet\\Services\\" + name;
    zc::RawValue v = zc::read_raw(HKEY_LOCAL_MACHINE, key, "DependOnService");
    if (v.rc == ERROR_SUCCESS && v.type == REG_MULTI_SZ)
        deps = multi_sz(reinterpret_cast<const char *>(v.data.data()), v.data.size());
    v = zc::read_raw(HKEY_LOCAL_MACHINE, key, "DependOnGroup");
    if (v.rc == ERROR_SUCCESS && v.type == REG_MULTI_SZ)
        for (const std::string &g : multi_sz(reinterpret_cast<const char *>(v.data.data()), v.data.size()))
            deps.push_back("+" + g);
    return deps;
}

Facts read_facts(const std::string &name, bool config) {
    Facts f;
    Scm scm(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm.h) { f.error = GetLastError(); return f; }
    Scm svc(OpenServiceA(scm.h, name.c_str(), SERVICE_QUERY_STATUS | (config ? SERVICE_QUERY_CONFIG : 0)));
    if (!svc.h) { f.error = GetLastError(); return f; }
    SERVICE_STATUS s = {};
    if (!QueryServiceStatus(svc.h, &s)) { f.error = GetLastError(); return f; }
    f.state = s.dwCurrentState;
    if (!config) return f;
    DWORD needed = 0;
    QueryServiceConfigA(svc.h, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : sizeof(QUERY_SERVICE_CONFIGA));
    auto *c = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
    if (!QueryServiceConfigA(svc.h, c, static_cast<DWORD>(buf.size()), &needed)) { f.error = GetLastError(); return f; }
    f.display = c->lpDisplayName ? c->lpDisplayName : "";
    f.command = c->lpBinaryPathName ? c->lpBinaryPathName : "";
    f.group = c->lpLoadOrderGroup ? c->lpLoadOrderGroup : "";
    f.account = c->lpServiceStartName ? c->lpServiceStartName : "";
    f.type = c->dwServiceType;
    f.start = c->dwStartType;
    f.error_control = c->dwErrorControl;
    f.deps = stored_deps(name, c->lpDependencies);
    return f;
}

std::string joined(const std::vector<std::string> &items) {
    std::string s;
    for (const std::string &i : items) s += (s.empty() ? "" : ", ") + i;
    return s.empty() ? "(none)" : s;
}

// "the platform keeps 1 of the 2 written (RpcSs, TcpIp)", or empty.
std::string kept_note(int row, const std::vector<std::string> &stored) {
    const std::vector<std::string> &written = kRows[row].deps;
    if (stored.size() >= written.size()) return std::string();
    return "the platform keeps " + std::to_string(stored.size()) + " of the " + std::to_string(written.size()) +
           " written (" + joined(written) + ")";
}

zc::json list_json(const std::vector<std::string> &items) {
    zc::json a = zc::json::array();
    for (const std::string &s : items) a.push_back(zc::u8(s));
    return a;
}

// "installed row 0 (Brkd)" with the status the call gave, or the failure.
int done(zc::Call &call, int ok, int status, const std::string &what) {
    if (!ok) return call.fail_code(what, static_cast<unsigned long>(status));
    if (status) zc::out("%s (status %d: %s)\n", what.c_str(), status,
                        zc::error_text(static_cast<unsigned long>(status)).c_str());
    else zc::out("%s\n", what.c_str());
    return zc::kExitOk;
}

int service_install(zc::Call &call) {
    int row = parse_row(call);
    const std::string account = call.value("--account");
    if (!account.empty() && row != 0 && row != 5)
        call.usage("--account counts for rows 0 and 5 only: the others run as LocalSystem");
    zc::Secret password;
    if (!account.empty()) {
        bool given = false;
        if (!password.read_line(&given)) call.usage("the password (one line on standard input) is too long");
        if (!given) call.usage("--account needs the password on standard input (one line)");
    }
    int status = 0;
    int ok = varuzav_install_service(row, call.args[1].c_str(), account.empty() ? nullptr : account.c_str(),
                                     account.empty() ? nullptr : password.c_str(), &status);
    if (!ok) return call.fail_code(row_label(row), static_cast<unsigned long>(status));
    if (!kRows[row].name) {
        zc::out("installed %s\n", row_label(row).c_str());
        return zc::kExitOk;
    }
    Facts f = read_facts(kRows[row].name, true);
    if (f.error)
        return call.fail(row_label(row), "the platform answered success but the service cannot be read: " +
                                             zc::error_text(f.error));
    zc::out("%s %s: %s, account %s\n", status == ERROR_SERVICE_EXISTS ? "reconfigured" : "installed",
            row_label(row).c_str(), f.command.c_str(), f.account.empty() ? "(none)" : f.account.c_str());
    return zc::kExitOk;
}

int service_remove(zc::Call &call) {
    int row = parse_row(call);
    const std::string name = row_name(call, row);
    Facts before = read_facts(name, false);
    if (before.error == ERROR_SERVICE_DOES_NOT_EXIST)
        return call.fail(row_label(row), "not installed, nothing to remove");
    if (before.error) return call.fail_code(row_label(row), before.error);
    if (!call.confirm("remove the service " + name + " (" + state_text(before.state) + ")")) return zc::kExitFailed;
    int status = 0;
    if (!varuzav_remove_service(row, &status)) return call.fail_code(row_label(row), static_cast<unsigned long>(status));
    Facts after = read_facts(name, false);
    if (after.error == ERROR_SERVICE_MARKED_FOR_DELETE) {
        zc::out("removed: %s (deleted once its last handle is closed)\n", row_label(row).c_str());
        return zc::kExitOk;
    }
    if (after.error != ERROR_SERVICE_DOES_NOT_EXIST)
        return call.fail(row_label(row), "the platform answered success but the service still exists");
    zc::out("removed: %s (was %s)\n", row_label(row).c_str(), state_text(before.state));
    return zc::kExitOk;
}

int service_stop(zc::Call &call) {
    int row = parse_row(call);
    int status = 0;
    int ok = varuzav_stop_service(row, &status);
    if (ok && status == ERROR_SERVICE_DOES_NOT_EXIST) return call.fail(row_label(row), "not installed, nothing to stop");
    if (ok && status == ERROR_SERVICE_NOT_ACTIVE) return call.fail(row_label(row), "not running, nothing to stop");
    if (ok && status == ERROR_INVALID_SERVICE_CONTROL)
        return call.fail(row_label(row), "does not take a stop request now (it is starting or stopping)");
    return done(call, ok, status, "stop requested for " + row_label(row));
}

int service_wait(zc::Call &call) {
    int row = parse_row(call);
    const std::string &state = call.args[1];
    if (state != "running" && state != "stopped") call.usage("STATE is running or stopped: '" + state + "'");
    unsigned long timeout = 30000;
    if (call.args.size() > 2) {
        try {
            timeout = zc::parse_u32(call.args[2], "TIMEOUT_MS");
        } catch (const zc::UsageError &e) {
            call.usage(e.what());
        }
    }
    int status = 0;
    int ok = varuzav_wait_service(row, state == "running", static_cast<unsigned>(timeout), &status);
    return done(call, ok, status, row_label(row) + " is " + state);
}

int service_query(zc::Call &call) {
    int row = parse_row(call);
    const std::string name = row_name(call, row);
    Facts f = read_facts(name, true);
    if (f.error == ERROR_SERVICE_DOES_NOT_EXIST) return call.fail(row_label(row), "not installed");
    if (f.error) return call.fail_code(row_label(row), f.error);
    const std::string note = kept_note(row, f.deps);
    if (call.json()) {
        zc::print_json({{"row", row},
                        {"name", name},
                        {"display_name", zc::u8(f.display)},
                        {"state", state_text(f.state)},
                        {"type", f.type},
                        {"start_type", f.start},
                        {"error_control", f.error_control},
                        {"command", zc::u8(f.command)},
                        {"group", zc::u8(f.group)},
                        {"dependencies", list_json(f.deps)},
                        {"dependencies_written", list_json(kRows[row].deps)},
                        {"account", zc::u8(f.account)}});
        return zc::kExitOk;
    }
    std::string t;
    auto line = [&t](const char *label, const std::string &value) {
        char head[32];
        std::snprintf(head, sizeof head, "%-14s ", label);
        t += head + value + "\n";
    };
    line("name", name);
    line("display name", f.display);
    line("state", state_text(f.state));
    line("type", zc::flag_word(f.type));
    line("start type", std::to_string(f.start));
    line("error control", std::to_string(f.error_control));
    line("command", f.command);
    line("group", f.group);
    line("dependencies", joined(f.deps) + (note.empty() ? "" : " (" + note + ")"));
    line("account", f.account);
    zc::out("%s", t.c_str());
    return zc::kExitOk;
}

int service_account(zc::Call &call) {
    int row = parse_row(call);
    int status = 0;
    if (call.args.size() == 1) {
        char buf[512] = {};
        if (!varuzav_query_svc_acct(row, buf, sizeof buf, &status))
            return call.fail_code(row_label(row), static_cast<unsigned long>(status));
        if (call.json()) zc::print_json({{"row", row}, {"account", zc::u8(buf)}});
        else zc::out("%s\n", buf);
        return zc::kExitOk;
    }
    if (call.args.size() == 2) call.usage("missing ACCOUNT (service account 0 DIR ACCOUNT compares the broker)");
    if (row != 0) call.usage("service account 0 DIR ACCOUNT compares the broker only");
    int same = varuzav_compare_brkd_svc_acct(call.args[1].c_str(), call.args[2].c_str(), &status);
    if (status) return call.fail_code("broker comparison", static_cast<unsigned long>(status));
    if (call.json()) {
        zc::print_json({{"row", 0}, {"account", zc::u8(call.args[2])}, {"runs_as_configured", same != 0}});
        return same ? zc::kExitOk : zc::kExitFailed;
    }
    zc::out("%s\n", same ? "the broker runs as configured under that account"
                         : "the broker does not run as configured under that account");
    return same ? zc::kExitOk : zc::kExitFailed;
}

int service_deps(zc::Call &call) {
    int row = parse_row(call);
    if (row != 0) call.usage("only the broker's (row 0) dependencies are set here");
    Facts before = read_facts("Brkd", true);
    if (before.error == ERROR_SERVICE_DOES_NOT_EXIST) return call.fail(row_label(0), "not installed");
    if (before.error) return call.fail_code(row_label(0), before.error);
    int status = 0;
    if (!varuzav_set_brkd_deps(&status)) return call.fail_code(row_label(0), static_cast<unsigned long>(status));
    Facts after = read_facts("Brkd", true);
    if (after.error) return call.fail_code(row_label(0), after.error);
    const std::string note = kept_note(0, after.deps);
    if (before.deps == after.deps)
        zc::out("unchanged: Brkd dependencies: %s%s\n", joined(after.deps).c_str(),
                note.empty() ? "" : (" (" + note + ")").c_str());
    else
        zc::out("Brkd dependencies: %s -> %s%s\n", joined(before.deps).c_str(), joined(after.deps).c_str(),
                note.empty() ? "" : (" (" + note + ")").c_str());
    return zc::kExitOk;
}

// ---- the report ----------------------------------------------------------

zc::json services_json() {
    zc::json rows = zc::json::array();
    for (int row = 0; row < 6; ++row) {
        zc::json r = {{"row", row}, {"name", kRows[row].name ? zc::json(kRows[row].name) : zc::json(nullptr)}};
        if (!kRows[row].name) {
            r["state"] = "named only during a password test";
            r["account"] = nullptr;
            rows.push_back(r);
            continue;
        }
        Facts f = read_facts(kRows[row].name, true);
        if (f.error == ERROR_SERVICE_DOES_NOT_EXIST) {
            r["state"] = "not installed";
            r["account"] = nullptr;
        } else if (f.error) {
            r["state"] = nullptr;
            r["account"] = nullptr;
            r["error"] = zc::u8(zc::error_text(f.error));
        } else {
            r["state"] = state_text(f.state);
            r["account"] = zc::u8(f.account);
        }
        rows.push_back(r);
    }
    return {{"services", rows}};
}

void report_services() {
    const zc::json data = services_json();
    std::string t;
    char line[256];
    for (const zc::json &r : data["services"]) {
        const int row = r["row"].get<int>();
        std::string name = r["name"].is_null() ? "BrkdPasswdTest*" : r["name"].get<std::string>();
        if (r["state"].is_null())
            std::snprintf(line, sizeof line, "%d  %-12s (%s)\n", row, name.c_str(), r["error"].get<std::string>().c_str());
        else if (r["account"].is_null())
            std::snprintf(line, sizeof line, "%d  %-12s %s\n", row, name.c_str(), r["state"].get<std::string>().c_str());
        else
            std::snprintf(line, sizeof line, "%d  %-12s installed  %-14s %s\n", row, name.c_str(),
                          r["state"].get<std::string>().c_str(),
                          r["account"].get<std::string>().empty() ? "(no account)" : r["account"].get<std::string>().c_str());
        t += line;
    }
    std::fwrite(t.data(), 1, t.size(), stdout);
}

const zc::Option kOptAccount = {"--account", "ACCOUNT",
                                "run as DOMAIN\\USER (rows 0 and 5; the password on standard input, not echoed)"};

} // namespace

ZC_REGISTER_FAMILY(
    "service", "the product's services, by row of the service table",
    {{"install", "ROW DIR", "creates the row's service, or reconfigures it", 2, 2, {kOptAccount}, service_install,
      "The service's program is below DIR. " ZC_ROW_HELP ". With --account the password is one line on "
      "standard input, not echoed on a console."},
     {"remove", "ROW", "deletes the row's service (asks first)", 1, 1, {zc::kOptYes}, service_remove,
      ZC_ROW_HELP ". A service that is not installed is nothing to remove (exit 1)."},
     {"stop", "ROW", "asks the row's service to stop, without waiting", 1, 1, {}, service_stop, ZC_ROW_HELP "."},
     {"wait", "ROW STATE [TIMEOUT_MS]", "waits until the row's service is running or stopped", 2, 3, {},
      service_wait,
      "STATE is running or stopped; TIMEOUT_MS is how long a step without progress may take, in milliseconds "
      "(default 30000). " ZC_ROW_HELP "."},
     {"query", "ROW", "the service's configuration, state and dependencies", 1, 1, {zc::kOptJson}, service_query,
      "The dependencies are those the platform keeps; when it keeps fewer than the table writes, it says so. "
      ZC_ROW_HELP "."},
     {"account", "ROW [DIR ACCOUNT]", "the account the row's service runs as", 1, 3, {zc::kOptJson},
      service_account,
      "With DIR ACCOUNT (row 0 only): whether the broker runs as configured for DIR under ACCOUNT (exit 1 "
      "when not). " ZC_ROW_HELP "."},
     {"deps", "ROW", "gives the broker the table's dependencies", 1, 1, {}, service_deps,
      "ROW is 0 (Brkd): its dependencies become RpcSs and TcpIp when the first is not RpcSs; prints OLD -> NEW."}});
ZC_REGISTER_REPORT_JSON(60, "services", report_services, services_json);
