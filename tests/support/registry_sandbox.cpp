#include "vztest.h"
#include <cstdio>

namespace vzt {
namespace {
const char kVendorKey[] = "Software\\Orvent";
const char kBackupRoot[] = "Software\\vzt-backup";

bool copy_tree(HKEY from_hive, const std::string &from, HKEY to_hive, const std::string &to) {
    HKEY src = nullptr, dst = nullptr;
    if (RegOpenKeyExA(from_hive, from.c_str(), 0, KEY_READ, &src) != ERROR_SUCCESS) return false;
    if (RegCreateKeyExA(to_hive, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst,
                        nullptr) != ERROR_SUCCESS) {
        RegCloseKey(src);
        return false;
    }
    LONG rc = RegCopyTreeA(src, nullptr, dst);
    RegCloseKey(src);
    RegCloseKey(dst);
    return rc == ERROR_SUCCESS;
}
} // namespace

void reg_delete_tree(HKEY hive, const std::string &path) {
    RegDeleteTreeA(hive, path.c_str());
    RegDeleteKeyA(hive, path.c_str());
}

RegistrySandbox::RegistrySandbox() {
    mutex_ = CreateMutexA(nullptr, FALSE, "Local\\vzt-product-root-registry");
    // Abandoned counts as taken. The wait is bounded so that a child process
    // of a test that holds the sandbox, opening one itself, fails loudly
    // instead of hanging the run.
    if (mutex_ && WaitForSingleObject(mutex_, 90000) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the product registry root stayed busy for 90 s (a child of a "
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
    LONG rc = RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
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
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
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
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

} // namespace vzt
