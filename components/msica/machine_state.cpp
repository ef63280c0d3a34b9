#include "machine_state.h"
#include <cstdio>
#include <vector>
#include "install_inputs.h"
#include "record_rules.h"
#include "tree_removal.h"
#include "varuzav.h"

namespace zcmsica {

namespace {

struct Key {
    HKEY k = nullptr;
    ~Key() {
        if (k) RegCloseKey(k);
    }
};
struct ProductKey {
    HKEY k = nullptr;
    ~ProductKey() {
        if (k) ntregy_close_key(k);
    }
};
struct Service {
    SC_HANDLE h = nullptr;
    ~Service() {
        if (h) CloseServiceHandle(h);
    }
};
struct Find {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Find() {
        if (h != INVALID_HANDLE_VALUE) FindClose(h);
    }
};

const char kMachineClasses[] = "Software\\Classes\\";
const char kDoctorClsid[] = "CLSID\\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";

std::string to_hex(const BYTE *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

bool from_hex(const std::string &s, std::vector<BYTE> *out) {
    if (s.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int j = 0; j < 2; ++j) {
            char c = s[i + j];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out->push_back(static_cast<BYTE>(v));
    }
    return true;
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

bool class_key_exists(const std::string &sub) {
    Key key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMachineClasses) + sub).c_str(), 0, KEY_READ, &key.k) ==
           ERROR_SUCCESS;
}

bool listed(const std::string &list, const std::string &name) {
    size_t i = 0;
    while (i <= list.size()) {
        size_t comma = list.find(',', i);
        if (list.substr(i, comma == std::string::npos ? std::string::npos : comma - i) == name) return true;
        if (comma == std::string::npos) break;
        i = comma + 1;
    }
    return false;
}

} // namespace

std::string error_text(DWORD code) {
    char buf[512] = "";
    varuzav_get_error_string(buf, sizeof buf, code);
    buf[sizeof buf - 1] = '\0';
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s + " (error " + std::to_string(code) + ")";
}

std::string answer(DWORD code) { return code == 0 ? "0 (success)" : error_text(code); }

void wipe_text(std::string *secret) noexcept {
    if (!secret->empty()) SecureZeroMemory(&(*secret)[0], secret->size());
    secret->clear();
}

bool resolves(const std::string &name) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    char domain[256];
    DWORD domain_size = sizeof domain;
    SID_NAME_USE use;
    return LookupAccountNameA(nullptr, name.c_str(), sid, &sid_size, domain, &domain_size, &use) != 0;
}

bool exists(const std::string &p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_dir(const std::string &p) {
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string find_first(const std::string &pattern) {
    WIN32_FIND_DATAA fd;
    Find find;
    find.h = FindFirstFileA(pattern.c_str(), &fd);
    return find.h == INVALID_HANDLE_VALUE ? std::string() : std::string(fd.cFileName);
}

int remove_below(const std::string &path, const std::string &target) {
    std::string below = zcsetup::final_path(target);
    if (below.empty()) return 1;
    return zcsetup::remove_tree(path, below, nullptr);
}

std::string product_path() {
    const char *k = ntregy_get_common_key();
    return k[0] == '\\' ? k + 1 : k;
}

bool product_key_exists() {
    ProductKey k;
    return ntregy_get_handle(HKEY_LOCAL_MACHINE, product_path().c_str(), KEY_READ, &k.k) == ERROR_SUCCESS;
}

std::string saved_product_value(const char *name) {
    ProductKey k;
    if (ntregy_get_handle(HKEY_LOCAL_MACHINE, product_path().c_str(), KEY_QUERY_VALUE, &k.k) != ERROR_SUCCESS)
        return "-";
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(k.k, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size > 16384) return "-";
    std::vector<BYTE> data(size ? size : 1);
    if (RegQueryValueExA(k.k, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return "-";
    return std::to_string(type) + ":" + to_hex(data.data(), size);
}

DWORD restore_product_value(const char *name, const std::string &saved) {
    ProductKey k;
    LONG rc = ntregy_get_handle(HKEY_LOCAL_MACHINE, product_path().c_str(), KEY_SET_VALUE, &k.k);
    if (rc == ERROR_FILE_NOT_FOUND) return 0;
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    if (saved.empty() || saved == "-") {
        rc = RegDeleteValueA(k.k, name);
        return rc == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(rc);
    }
    size_t colon = saved.find(':');
    std::vector<BYTE> data;
    if (colon == std::string::npos || !from_hex(saved.substr(colon + 1), &data)) return ERROR_INVALID_DATA;
    DWORD type = static_cast<DWORD>(std::strtoul(saved.substr(0, colon).c_str(), nullptr, 10));
    return static_cast<DWORD>(
        RegSetValueExA(k.k, name, 0, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size())));
}

std::string product_key_dacl() {
    ProductKey k;
    if (ntregy_get_handle(HKEY_LOCAL_MACHINE, product_path().c_str(), READ_CONTROL, &k.k) != ERROR_SUCCESS) return "";
    DWORD size = 0;
    RegGetKeySecurity(k.k, DACL_SECURITY_INFORMATION, nullptr, &size);
    if (size == 0 || size > 65536) return "";
    std::vector<BYTE> sd(size);
    if (RegGetKeySecurity(k.k, DACL_SECURITY_INFORMATION, sd.data(), &size) != ERROR_SUCCESS) return "";
    return to_hex(sd.data(), size);
}

DWORD restore_product_key_dacl(const std::string &hex) {
    std::vector<BYTE> sd;
    if (!from_hex(hex, &sd) || sd.empty() || !IsValidSecurityDescriptor(sd.data())) return ERROR_INVALID_DATA;
    ProductKey k;
    LONG rc = ntregy_get_handle(HKEY_LOCAL_MACHINE, product_path().c_str(), WRITE_DAC, &k.k);
    if (rc == ERROR_FILE_NOT_FOUND) return 0;
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    return static_cast<DWORD>(RegSetKeySecurity(k.k, DACL_SECURITY_INFORMATION, sd.data()));
}

void remove_empty_vendor_keys() {
    // The vendor's keys in the library's view (32-bit), only while empty:
    // another product of the vendor may use them.
    for (const char *k : {"Software\\Orvent\\Zelcor", "Software\\Orvent"})
        if (RegDeleteKeyExA(HKEY_LOCAL_MACHINE, k, KEY_WOW64_32KEY, 0) != ERROR_SUCCESS) break;
}

bool service_image(const char *name, std::string *image) {
    image->clear();
    Service manager, service;
    manager.h = OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
    if (!manager.h) return false;
    service.h = OpenServiceA(manager.h, name, SERVICE_QUERY_CONFIG);
    if (!service.h) return false;
    DWORD need = 0;
    QueryServiceConfigA(service.h, nullptr, 0, &need);
    if (need == 0 || need > 65536) return false;
    std::vector<BYTE> buf(need);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
    if (!QueryServiceConfigA(service.h, config, need, &need)) return false;
    *image = config->lpBinaryPathName ? config->lpBinaryPathName : "";
    return true;
}

bool service_is_ours(const std::string &image, const std::string &target, const char *program, bool driver) {
    return driver ? lstrcmpiA(image.c_str(), program) == 0 : zcsetup::image_path_is(image, target, program);
}

DWORD start_service(const char *name) {
    DWORD rc = 0;
    Service manager, service;
    manager.h = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager.h) service.h = OpenServiceA(manager.h, name, SERVICE_START);
    if (!service.h || !StartServiceA(service.h, 0, nullptr)) rc = GetLastError();
    return rc == ERROR_SERVICE_ALREADY_RUNNING ? 0 : rc;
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

std::string doctor_keys_present() {
    std::string list;
    const std::string keys[] = {kDoctorClsid, "ZCDoctor", std::string("ZCDoctor") + kProductVersion};
    const char *names[] = {"CLSID", "ZCDoctor", "ZCDoctor7.1.1.2"};
    for (int i = 0; i < 3; ++i)
        if (class_key_exists(keys[i])) list += std::string(list.empty() ? "" : ",") + names[i];
    return list;
}

std::string remove_doctor_registration(const std::string &server, const std::string &had) {
    std::string classes = kMachineClasses;
    std::string clsid = classes + kDoctorClsid;
    std::string registered = class_default(std::string(kDoctorClsid) + "\\InprocServer32");
    bool present = class_key_exists(kDoctorClsid);
    if (!registered.empty() && lstrcmpiA(registered.c_str(), server.c_str()) != 0)
        return "another installation's (" + registered + "); left alone";
    if (!listed(had, "CLSID")) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, clsid.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, clsid.c_str());
    }
    const char *progids[] = {"ZCDoctor7.1.1.2", "ZCDoctor"};
    for (const char *p : progids)
        if (!listed(had, p)) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, (classes + p).c_str());
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, (classes + p).c_str());
        }
    bool gone = !class_key_exists(kDoctorClsid);
    if (!present) return "already gone";
    if (listed(had, "CLSID")) return "the registration that was there before is kept";
    return gone ? "removed" : "could not be removed";
}

} // namespace zcmsica
