// zcadmin registry helpers: owned keys, connections, raw reads, names.
#include "zcadmin.h"
#include "varuzav.h"

namespace zc {

OpenKey::~OpenKey() {
    if (h) ntregy_close_key(h);
}

LONG connect_hive(const char *machine, HKEY hive, OpenKey &remote, HKEY *out) {
    *out = hive;
    if (!machine || !*machine) return ERROR_SUCCESS;
    LONG rc = ntregy_connect_remote(machine, hive, &remote.h);
    if (rc == ERROR_SUCCESS) *out = remote.h;
    return rc;
}

std::string connect_failure(const std::string &machine, LONG rc) {
    return "cannot connect to " + machine + ": " + error_text(static_cast<unsigned long>(rc));
}

RawValue read_raw(HKEY hive, const std::string &path, const char *name) {
    RawValue v;
    OpenKey key;
    v.rc = ntregy_get_handle(hive, path.c_str(), KEY_READ, &key.h);
    if (v.rc != ERROR_SUCCESS) return v;
    for (int tries = 0; tries < 4; ++tries) {
        DWORD len = 0;
        v.rc = RegQueryValueExA(key.h, name, nullptr, &v.type, nullptr, &len);
        if (v.rc != ERROR_SUCCESS) return v;
        v.data.assign(len + 2, 0);
        DWORD got = len;
        v.rc = RegQueryValueExA(key.h, name, nullptr, &v.type, v.data.data(), &got);
        if (v.rc == ERROR_MORE_DATA) continue;
        if (v.rc == ERROR_SUCCESS) v.data.resize(got);
        return v;
    }
    return v;
}

std::string hive_name(HKEY hive) {
    if (hive == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (hive == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (hive == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (hive == HKEY_USERS) return "HKEY_USERS";
    return "the connected hive";
}

std::string reg_type_name(DWORD type) {
    switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "type " + std::to_string(type);
    }
}

std::string product_root(HKEY hive) {
    std::string key = ntregy_get_common_key();
    if (!key.empty() && key[0] != '\\') key = "\\" + key;
    return hive_name(hive) + key;
}

} // namespace zc
