#include "store_fixture.h"

namespace storetest {

namespace {

bool copy_key(HKEY from_hive, const std::string &from, HKEY to_hive, const std::string &to) {
    HKEY src = nullptr, dst = nullptr;
    if (RegOpenKeyExA(from_hive, from.c_str(), 0, KEY_READ, &src) != ERROR_SUCCESS) return false;
    bool ok = false;
    if (RegCreateKeyExA(to_hive, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst,
                        nullptr) == ERROR_SUCCESS) {
        ok = RegCopyTreeA(src, nullptr, dst) == ERROR_SUCCESS;
        RegCloseKey(dst);
    }
    RegCloseKey(src);
    return ok;
}

} // namespace

// Only the two parameter keys are saved and emptied: the service key itself
// may belong to a test of the service functions.
void LyfsKeys::SetUp() {
    backup_ = "Software\\vzt-backup\\lyfs-" + std::to_string(GetCurrentProcessId());
    vzt::reg_delete_tree(HKEY_CURRENT_USER, backup_);
    had_service_key_ = vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kService);
    for (const std::string *key : {&params_, &installed_}) {
        std::string leaf = key->substr(key->rfind('\\') + 1);
        if (copy_key(HKEY_LOCAL_MACHINE, *key, HKEY_CURRENT_USER, backup_ + "\\" + leaf))
            saved_.push_back(leaf);
        vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, *key);
    }
}

void LyfsKeys::TearDown() {
    for (const std::string *key : {&params_, &installed_}) {
        vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, *key);
        std::string leaf = key->substr(key->rfind('\\') + 1);
        for (const std::string &s : saved_)
            if (s == leaf) copy_key(HKEY_CURRENT_USER, backup_ + "\\" + leaf, HKEY_LOCAL_MACHINE, *key);
    }
    if (!had_service_key_) {
        // Made by the test: removed when nothing else was put in it.
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kService, 0, KEY_READ, &k) == ERROR_SUCCESS) {
            DWORD subkeys = 0, values = 0;
            RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr);
            RegCloseKey(k);
            if (subkeys == 0 && values == 0) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kService);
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
