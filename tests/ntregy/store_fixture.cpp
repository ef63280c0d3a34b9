#include "store_fixture.h"

namespace storetest {

void LyfsKeys::SetUp() {
    backup_ = "Software\\vzt-backup\\lyfs-" + std::to_string(GetCurrentProcessId());
    vzt::reg_delete_tree(HKEY_CURRENT_USER, backup_);
    HKEY src = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kService, 0, KEY_READ, &src) == ERROR_SUCCESS) {
        had_service_key_ = true;
        HKEY dst = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, backup_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &dst, nullptr) == ERROR_SUCCESS) {
            RegCopyTreeA(src, nullptr, dst);
            RegCloseKey(dst);
        }
        RegCloseKey(src);
    }
    vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, kService);
}

void LyfsKeys::TearDown() {
    vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, kService);
    if (had_service_key_) {
        HKEY src = nullptr, dst = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, backup_.c_str(), 0, KEY_READ, &src) == ERROR_SUCCESS) {
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kService, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &dst, nullptr) == ERROR_SUCCESS) {
                RegCopyTreeA(src, nullptr, dst);
                RegCloseKey(dst);
            }
            RegCloseKey(src);
        }
    }
    vzt::reg_delete_tree(HKEY_CURRENT_USER, backup_);
}

std::string computer_name() {
    char buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD len = sizeof buf;
    if (!GetComputerNameA(buf, &len)) return std::string();
    return buf;
}

bool raw(HKEY hive, const std::string &path, const char *name, DWORD *type,
         std::vector<BYTE> *data) {
    return vzt::reg_get_raw(hive, path, name ? name : "", type, data);
}

std::string text_of(const std::vector<BYTE> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace storetest
