// The service definition table, the test row's name and the service
// command line.
#include "services/services.h"
#include "frame/trace.h"
#include "ntregy/regpath.h"
#include "w32/text.h"
#include <cstdio>
#include <cstring>

namespace vz {

namespace {

// The test row's name: "BrkdPasswdTest%d" with the process-wide counter.
char g_test_name[128];
int g_test_counter = 0;
bool g_test_named = false;

ServiceRow g_rows[kServiceRowCount] = {
    {"Brkd", "Orvent Location Broker", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
     SERVICE_ERROR_NORMAL, "bin\\brkd_server.exe", nullptr, "RpcSs\0TcpIp\0"},
    {"VoziRov", "Orvent Lock Manager", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
     SERVICE_ERROR_NORMAL, "bin\\vozirov.exe", nullptr, nullptr},
    {"Lyfs", "Orvent Lyfs FS", SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START,
     SERVICE_ERROR_NORMAL, "\\SystemRoot\\system32\\drivers\\lyfs40.sys", "NetworkProvider",
     "TcpIp\0+TDI\0"},
    {"Lyfs", "Orvent Lyfs FS", SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START,
     SERVICE_ERROR_NORMAL, "\\SystemRoot\\system32\\drivers\\lyfs50.sys", "NetworkProvider",
     "TcpIp\0+TDI\0"},
    {"zccredmgr", "Orvent Cred Manager", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
     SERVICE_ERROR_NORMAL, "bin\\zccredmgr.exe", nullptr, "Lyfs\0"},
    {nullptr, "BRKD Password Test - Delete if found", SERVICE_WIN32_OWN_PROCESS,
     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "testsvc.exe", nullptr, nullptr},
};

// The last built command line (the service manager takes at most 1023
// characters in a command line of its own; longer ones are refused).
char g_command[1024];

// True when the text's last character is a backslash (a trailing byte of a
// two-byte character is not one).
bool ends_in_backslash(const char *s, size_t len, bool (*lead)(unsigned char)) noexcept {
    size_t i = 0, last = len;
    while (i < len) {
        last = i;
        i += (lead && lead(static_cast<unsigned char>(s[i])) && i + 1 < len) ? 2 : 1;
    }
    return last < len && last + 1 == len && s[last] == '\\';
}

} // namespace

const ServiceRow *service_row(int index) noexcept {
    if (index < 0 || index >= kServiceRowCount) return nullptr;
    return &g_rows[index];
}

bool compose_service_command(const ServiceRow &row, const char *install_dir, char *out,
                             size_t size, bool (*lead)(unsigned char)) noexcept {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!row.executable) return false;
    size_t exe_len = std::strlen(row.executable);
    if (row.type == SERVICE_FILE_SYSTEM_DRIVER) {
        if (exe_len + 1 > size) return false;
        std::memcpy(out, row.executable, exe_len + 1);
        return true;
    }
    const char *dir = install_dir ? install_dir : "";
    size_t dir_len = std::strlen(dir);
    bool quote = std::strchr(dir, ' ') || std::strchr(row.executable, ' ');
    bool slash = !ends_in_backslash(dir, dir_len, lead);
    size_t need = (quote ? 2 : 0) + dir_len + (slash ? 1 : 0) + exe_len + 1;
    if (need > size) return false;
    char *p = out;
    if (quote) *p++ = '"';
    std::memcpy(p, dir, dir_len);
    p += dir_len;
    if (slash) *p++ = '\\';
    std::memcpy(p, row.executable, exe_len);
    p += exe_len;
    if (quote) *p++ = '"';
    *p = 0;
    return true;
}

void trace_service_call(const char *call, int line, DWORD status) noexcept {
    trace_failure(Unit::varuzav, call, line, status, true);
}

DWORD service_wait_step_ms(DWORD wait_hint) noexcept {
    DWORD step = wait_hint / 10;
    return step < 1000 ? 1000 : step > 10000 ? 10000 : step;
}

DWORD service_progress_limit_ms(DWORD wait_hint) noexcept { return wait_hint ? wait_hint : 2000; }

const char *first_dependency(const char *list) noexcept { return list ? list : ""; }

DWORD query_service_config(SC_HANDLE service, void *buf) noexcept {
    DWORD needed = 0;
    if (!::QueryServiceConfigA(service, static_cast<QUERY_SERVICE_CONFIGA *>(buf),
                               kServiceConfigBytes, &needed))
        return ::GetLastError();
    return 0;
}

} // namespace vz

extern "C" const char *build_service_command(int index, const char *install_dir) {
    const vz::ServiceRow *row = vz::service_row(index);
    if (!row) return nullptr;
    if (!vz::compose_service_command(*row, install_dir, vz::g_command, sizeof vz::g_command,
                                     vz::active_lead_byte_test()))
        return nullptr;
    return vz::g_command;
}

extern "C" const char *varuzav_name_test_service(void) {
    std::snprintf(vz::g_test_name, sizeof vz::g_test_name, "BrkdPasswdTest%d",
                  vz::g_test_counter++);
    vz::g_test_named = true;
    vz::g_rows[vz::kTestServiceRow].name = vz::g_test_name;
    return vz::g_test_name;
}

extern "C" const char *varuzav_test_service_name(void) {
    return vz::g_test_named ? vz::g_test_name : nullptr;
}
