// Small helpers the steps share with the installers.
#include "steps_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <shlobj.h>
#include "admin_acl.h"
#include "steps_internal.h"

namespace zcsteps {


std::string error_text(DWORD code) {
    char buf[512] = "";
    varuzav_get_error_string(buf, sizeof buf, code);
    buf[sizeof buf - 1] = '\0';
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s + " (error " + std::to_string(code) + ")";
}

std::string answer(DWORD code) { return code == 0 ? "0 (success)" : error_text(code); }

bool remove_user_product_key() {
    const char *keys[] = {"Software\\Orvent\\Zelcor\\CurrentVersion", "Software\\Orvent\\Zelcor",
                          "Software\\Orvent"};
    // The product's per-user settings go with it, the window places its
    // programs keep below it included; the vendor's keys above it only
    // while they are empty (another product of the vendor may use them).
    RegDeleteTreeA(HKEY_CURRENT_USER, keys[0]);
    for (const char *k : keys)
        if (RegDeleteKeyA(HKEY_CURRENT_USER, k) != ERROR_SUCCESS && k != keys[0]) break;   // stops at one in use
    Key k;
    return RegOpenKeyExA(HKEY_CURRENT_USER, keys[0], 0, KEY_READ, &k.k) != ERROR_SUCCESS;
}

std::string product_path() {
    const char *k = ntregy_get_common_key();
    return k[0] == '\\' ? k + 1 : k;
}

bool machine_key_exists(const std::string &path) {
    ProductKey k;
    return ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &k.k) == ERROR_SUCCESS;
}

const ServiceRow *service_row(int row) {
    for (const ServiceRow &r : kServiceRows)
        if (r.row == row) return &r;
    return nullptr;
}

bool service_image(const char *name, std::string *image, bool *gone) {
    *gone = false;
    image->clear();
    Service manager, service;
    manager.h = OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
    if (!manager.h) return false;
    service.h = OpenServiceA(manager.h, name, SERVICE_QUERY_CONFIG);
    if (!service.h) {
        *gone = GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        return false;
    }
    DWORD need = 0;
    QueryServiceConfigA(service.h, nullptr, 0, &need);
    if (need == 0 || need > 65536) return false;
    std::vector<BYTE> buf(need);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
    if (!QueryServiceConfigA(service.h, config, need, &need)) return false;
    *image = config->lpBinaryPathName ? config->lpBinaryPathName : "";
    return true;
}

std::string driver_file(const char *image) {
    const char prefix[] = "\\SystemRoot\\system32\\";
    size_t n = sizeof prefix - 1;
    if (lstrcmpiA(std::string(image).substr(0, n).c_str(), prefix) != 0) return std::string();
    char windows[MAX_PATH];
    UINT len = GetSystemWindowsDirectoryA(windows, MAX_PATH);
    if (len == 0 || len >= MAX_PATH) return std::string();
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    return std::string(windows) + (wow ? "\\Sysnative\\" : "\\System32\\") + (image + n);
}

std::string lookup_sid(const std::string &name) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    char domain[256];
    DWORD domain_size = sizeof domain;
    SID_NAME_USE use;
    if (!LookupAccountNameA(nullptr, name.c_str(), sid, &sid_size, domain, &domain_size, &use)) return std::string();
    return sid_text(sid);
}

std::string class_default(const std::string &sub) {
    Key key;
    char buf[MAX_PATH + 1];
    DWORD type = 0, n = sizeof buf - 1;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMachineClasses) + sub).c_str(), 0, KEY_READ, &key.k) !=
            ERROR_SUCCESS ||
        RegQueryValueExA(key.k, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(buf), &n) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::string();
    buf[n < sizeof buf ? n : sizeof buf - 1] = '\0';
    return buf;
}

bool exists(const std::string &p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool is_dir(const std::string &p) {
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// An account or group name the security system resolves.
bool resolves(const std::string &name) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    char domain[256];
    DWORD domain_size = sizeof domain;
    SID_NAME_USE use;
    return LookupAccountNameA(nullptr, name.c_str(), sid, &sid_size, domain, &domain_size, &use) != 0;
}

// DOMAIN\name into the library's domain and name arguments ("." without a
// domain).
void split_name(const std::string &full, std::string *domain, std::string *name) {
    size_t slash = full.find('\\');
    if (slash == std::string::npos) {
        *domain = ".";
        *name = full;
    } else {
        *domain = full.substr(0, slash);
        *name = full.substr(slash + 1);
    }
}

std::string size_text(DWORD low, LONG high) {
    char buf[64] = "";
    varuzav_formatsize(low, high, buf);
    return buf;
}

// The system's shared profile folder is what the password test needs: the
// platform's answer when it has none (a stub that fails without an error).
bool platform_has_profile_directory() {
    Library userenv;
    userenv.m = LoadLibraryExA("userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!userenv.m) return false;
    using Fn = BOOL(WINAPI *)(LPSTR, LPDWORD);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(userenv.m, "GetAllUsersProfileDirectoryA")));
    char dir[MAX_PATH] = "";
    DWORD size = sizeof dir;
    return fn && fn(dir, &size) && dir[0];
}


SavedValue save_value(const std::string &name) {
    SavedValue v;
    ProductKey k;
    if (ntregy_get_handle(HKEY_LOCAL_MACHINE, product_path().c_str(), KEY_QUERY_VALUE, &k.k) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    if (RegQueryValueExA(k.k, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.data.resize(size + 2);
        if (RegQueryValueExA(k.k, name.c_str(), nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS) {
            v.data.resize(size);
            v.present = true;
        }
    }
    return v;
}

DWORD restore_value(const std::string &name, const SavedValue &v) {
    if (!v.present) {
        LONG rc = ntregy_del_value(HKEY_LOCAL_MACHINE, product_path().c_str(), name.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(rc);
    }
    return static_cast<DWORD>(ntregy_create_value(HKEY_LOCAL_MACHINE, product_path().c_str(), name.c_str(),
                                                  v.data.data(), static_cast<DWORD>(v.data.size()), v.type,
                                                  nullptr));
}

std::string uninstall_entry_location(bool *present) {
    Key k;
    *present = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallEntry, 0, KEY_READ | KEY_WOW64_32KEY, &k.k) == ERROR_SUCCESS;
    if (!*present) return std::string();
    char buf[MAX_PATH + 1] = "";
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(k.k, "InstallLocation", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::string();
    buf[size < sizeof buf ? size : sizeof buf - 1] = '\0';
    return buf;
}
std::string programs_folder() {
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path))) return std::string();
    return path;
}

DWORD run_and_wait(const char *program, const std::string &command, DWORD flags, const char *dir, Ran *how) {
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, flags, nullptr, dir, &si, &pi)) {
        *how = Ran::NotStarted;
        return GetLastError();
    }
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    if (WaitForSingleObject(process.h, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.h, WAIT_TIMEOUT);      // no helper left running
        *how = Ran::TimedOut;
        return WAIT_TIMEOUT;
    }
    *how = Ran::Started;
    DWORD code = 1;
    GetExitCodeProcess(process.h, &code);
    return code;
}

} // namespace zcsteps
