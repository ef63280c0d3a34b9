#include "vztest.h"
#include <cstdio>

namespace vzt {
namespace {
const char kVendorKey[] = "Software\\Orvent";
const char kBackupRoot[] = "Software\\vzt-backup";

bool copy_tree(HKEY from_hive, const std::string &from, HKEY to_hive, const std::string &to) {
    HKEY src = nullptr, dst = nullptr;
    if (RegOpenKeyExA(from_hive, from.c_str(), 0, KEY_READ | reg_view(from_hive, from), &src) !=
        ERROR_SUCCESS)
        return false;
    if (RegCreateKeyExA(to_hive, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | reg_view(to_hive, to),
                        nullptr, &dst, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(src);
        return false;
    }
    LONG rc = RegCopyTreeA(src, nullptr, dst);
    RegCloseKey(src);
    RegCloseKey(dst);
    return rc == ERROR_SUCCESS;
}
} // namespace

REGSAM reg_view(HKEY hive, const std::string &path) {
    size_t start = path.find_first_not_of('\\');
    if (hive != HKEY_LOCAL_MACHINE || start == std::string::npos) return 0;
    std::string first = path.substr(start, path.find('\\', start) - start);
    return _stricmp(first.c_str(), "Software") == 0 ? KEY_WOW64_32KEY : 0;
}

void reg_delete_tree(HKEY hive, const std::string &path) {
    // RegDeleteTree names no view: it works below a parent opened in one.
    REGSAM view = reg_view(hive, path);
    size_t sep = path.rfind('\\');
    std::string parent = sep == std::string::npos ? std::string() : path.substr(0, sep);
    std::string leaf = sep == std::string::npos ? path : path.substr(sep + 1);
    HKEY p = nullptr;
    if (RegOpenKeyExA(hive, parent.c_str(), 0, KEY_ALL_ACCESS | view, &p) != ERROR_SUCCESS) return;
    RegDeleteTreeA(p, leaf.c_str());
    RegDeleteKeyExA(p, leaf.c_str(), view, 0);
    RegCloseKey(p);
}

void reg_delete_value(HKEY hive, const std::string &path, const std::string &name) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_SET_VALUE | reg_view(hive, path), &k) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(k, name.empty() ? nullptr : name.c_str());
    RegCloseKey(k);
}

RegistrySandbox::RegistrySandbox() {
    mutex_ = CreateMutexA(nullptr, FALSE, "Local\\vzt-product-root-registry");
    // Abandoned counts as taken. The wait is bounded so that a child process
    // of a test that holds the sandbox, opening one itself, fails loudly
    // instead of hanging the run.
    if (mutex_ && WaitForSingleObject(mutex_, 300000) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the product registry root stayed busy for 300 s (a child of a "
                         "sandboxed test must not open a sandbox of its own)";
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s\\%lu", kBackupRoot, GetCurrentProcessId());
    backup_ = name;
    reg_delete_tree(HKEY_CURRENT_USER, backup_);
    if (copy_tree(HKEY_LOCAL_MACHINE, kVendorKey, HKEY_CURRENT_USER, backup_ + "\\hklm"))
        reg_delete_tree(HKEY_LOCAL_MACHINE, kVendorKey);
    if (copy_tree(HKEY_CURRENT_USER, kVendorKey, HKEY_CURRENT_USER, backup_ + "\\hkcu"))
        reg_delete_tree(HKEY_CURRENT_USER, kVendorKey);
}

RegistrySandbox::~RegistrySandbox() {
    reg_delete_tree(HKEY_LOCAL_MACHINE, kVendorKey);
    reg_delete_tree(HKEY_CURRENT_USER, kVendorKey);
    copy_tree(HKEY_CURRENT_USER, backup_ + "\\hklm", HKEY_LOCAL_MACHINE, kVendorKey);
    copy_tree(HKEY_CURRENT_USER, backup_ + "\\hkcu", HKEY_CURRENT_USER, kVendorKey);
    reg_delete_tree(HKEY_CURRENT_USER, backup_);
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

void reg_set_raw(HKEY hive, const std::string &path, const std::string &name, DWORD type,
                 const void *data, DWORD size) {
    HKEY k = nullptr;
    LONG rc = RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | reg_view(hive, path),
                              nullptr, &k, nullptr);
    ASSERT_EQ(rc, ERROR_SUCCESS) << "create " << path;
    rc = RegSetValueExA(k, name.empty() ? nullptr : name.c_str(), 0, type,
                        static_cast<const BYTE *>(data), size);
    RegCloseKey(k);
    ASSERT_EQ(rc, ERROR_SUCCESS) << "set " << path << " " << name;
}

void reg_set_sz(HKEY hive, const std::string &path, const std::string &name, const std::string &v) {
    reg_set_raw(hive, path, name, REG_SZ, v.c_str(), static_cast<DWORD>(v.size() + 1));
}

void reg_set_dword(HKEY hive, const std::string &path, const std::string &name, DWORD v) {
    reg_set_raw(hive, path, name, REG_DWORD, &v, sizeof v);
}

bool reg_get_raw(HKEY hive, const std::string &path, const std::string &name, DWORD *type,
                 std::vector<BYTE> *data) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ | reg_view(hive, path), &k) != ERROR_SUCCESS)
        return false;
    DWORD t = 0, len = 0;
    LONG rc = RegQueryValueExA(k, name.empty() ? nullptr : name.c_str(), nullptr, &t, nullptr, &len);
    if (rc == ERROR_SUCCESS) {
        std::vector<BYTE> buf(len);
        rc = RegQueryValueExA(k, name.empty() ? nullptr : name.c_str(), nullptr, &t,
                              buf.empty() ? nullptr : buf.data(), &len);
        buf.resize(len);
        if (data) *data = buf;
        if (type) *type = t;
    }
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

bool reg_key_exists(HKEY hive, const std::string &path) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ | reg_view(hive, path), &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

} // namespace vzt
