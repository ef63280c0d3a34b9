// Registry primitives over the narrow-character registry interface. Keys
// handed back through an out-parameter belong to the caller; a predefined
// hive passed in is never closed. Every key is opened, created and deleted
// in the view the registry unit gives for its path (the product's keys below
// HKEY_LOCAL_MACHINE\Software in the 32-bit view), so a caller of these sees
// what the parameter table sees.
#include "varuzav.h"
#include "ntregy/hive.h"
#include "ntregy/regpath.h"
#include "w32/handles.h"
#include <string>

namespace {

// The most a registry value holds: the hive keeps large data in at most
// 65535 segments of 16344 bytes.
constexpr DWORD kMaxValueBytes = 65535u * 16344u;

void set_out(PHKEY out, HKEY value) {
    if (out) *out = value;
}

// Hands an open key to the caller, or closes it when the caller did not ask.
void hand_back(vz::Key &key, PHKEY out) {
    if (out) *out = key.release();
}

} // namespace

extern "C" LONG ntregy_close_key(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    vz::forget_machine_hive(key);
    return ::RegCloseKey(key);
}

extern "C" LONG ntregy_connect_remote(const char *machine, HKEY hive, PHKEY out_key) {
    if (!out_key) return ERROR_INVALID_PARAMETER;
    *out_key = nullptr;
    vz::Key connected;
    LONG rc = ::RegConnectRegistryA(machine, hive, connected.put());
    if (rc != ERROR_SUCCESS) return rc;
    if (hive == HKEY_LOCAL_MACHINE) {
        rc = vz::note_machine_hive(connected.get());
        if (rc != ERROR_SUCCESS) return rc;
    }
    *out_key = connected.release();
    return ERROR_SUCCESS;
}

extern "C" LONG ntregy_get_handle(HKEY hive, const char *path, REGSAM access, PHKEY out_key) {
    if (!path) return ERROR_INVALID_PARAMETER;
    if (!out_key) return ERROR_INVALID_PARAMETER;
    *out_key = nullptr;
    vz::Key key;
    LONG rc = vz::open_key(hive, path, access, &key);
    if (rc != ERROR_SUCCESS) return rc;
    *out_key = key.release();
    return ERROR_SUCCESS;
}

extern "C" LONG ntregy_get_value(HKEY hive, const char *path, const char *value_name,
                                 BYTE *buffer, DWORD size, PHKEY out_key) {
    set_out(out_key, nullptr);
    if (!path) return ERROR_INVALID_PARAMETER;
    vz::Key key;
    LONG rc = vz::open_key(hive, path, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    if (buffer) {
        DWORD type = 0, len = size;
        rc = ::RegQueryValueExA(key.get(), value_name, nullptr, &type, buffer, &len);
        if (rc != ERROR_SUCCESS) return rc;
        if (type == REG_MULTI_SZ && len < size) buffer[len] = 0;
    }
    hand_back(key, out_key);
    return ERROR_SUCCESS;
}

extern "C" LONG ntregy_create_value(HKEY hive, const char *path, const char *value_name,
                                    const BYTE *data, DWORD size, DWORD type, PHKEY out_key) {
    set_out(out_key, nullptr);
    // Data the registry would read past the caller's buffer for, or cannot
    // hold, is refused before any key is created or touched.
    if ((!data && size != 0) || size > kMaxValueBytes) return ERROR_INVALID_PARAMETER;
    try {
        std::vector<std::string> parts = vz::split_key_path(path, vz::active_lead_byte_test());
        const REGSAM view = vz::registry_view(hive, path);
        HKEY parent = hive;      // never closed when it is the given hive
        vz::Key current;         // the key opened last (owned)
        size_t i = 0;
        bool created = false;
        for (; i < parts.size(); ++i) {
            vz::Key child;
            LONG rc = vz::open_subkey(parent, parts[i].c_str(), KEY_READ, view, &child);
            if (rc == ERROR_FILE_NOT_FOUND) break;
            if (rc != ERROR_SUCCESS) return rc;
            current = std::move(child);      // the previous intermediate key closes here
            parent = current.get();
        }
        for (; i < parts.size(); ++i) {
            vz::Key child;
            LONG rc = vz::create_subkey(parent, parts[i].c_str(), KEY_WRITE, view, &child);
            if (rc != ERROR_SUCCESS) return rc;
            current = std::move(child);
            parent = current.get();
            created = true;
        }
        if (!parts.empty() && !created) {
            // Every component existed: reopen the last one for writing (a new
            // handle to the same key) and close its read handle.
            vz::Key writable;
            LONG rc = vz::open_subkey(current.get(), "", KEY_WRITE, view, &writable);
            if (rc != ERROR_SUCCESS) return rc;
            current = std::move(writable);
        }
        HKEY target = parts.empty() ? hive : current.get();
        LONG rc = ::RegSetValueExA(target, value_name, 0, type, data, size);
        if (rc != ERROR_SUCCESS) return rc;
        if (parts.empty()) {
            set_out(out_key, hive);          // the path named the given key itself
        } else {
            hand_back(current, out_key);
        }
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" LONG ntregy_del_value(HKEY hive, const char *path, const char *value_name) {
    if (!path) return ERROR_INVALID_PARAMETER;
    vz::Key key;
    LONG rc = vz::open_key(hive, path, KEY_WRITE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    return ::RegDeleteValueA(key.get(), value_name);
}

extern "C" LONG ntregy_del_key(HKEY hive, const char *path) {
    if (!path) return ERROR_INVALID_PARAMETER;
    try {
        std::string copy(path);
        const REGSAM view = vz::registry_view(hive, path);
        size_t sep = vz::last_separator(copy, vz::active_lead_byte_test());
        if (sep == std::string::npos) return vz::delete_subkey(hive, copy.c_str(), view);
        std::string parent = copy.substr(0, sep);
        std::string leaf = copy.substr(sep + 1);
        vz::Key key;
        LONG rc = vz::open_subkey(hive, vz::skip_leading_backslashes(parent.c_str()), KEY_WRITE,
                                  view, &key);
        if (rc != ERROR_SUCCESS) return rc;
        return vz::delete_subkey(key.get(), leaf.c_str(), view);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" LONG ntregy_enum_subkeys(HKEY key, DWORD index, char *name, DWORD *name_len) {
    if (!name || !name_len) return ERROR_INVALID_PARAMETER;
    return ::RegEnumKeyExA(key, index, name, name_len, nullptr, nullptr, nullptr, nullptr);
}

extern "C" LONG ntregy_enum_value(HKEY key, DWORD index, char *name, DWORD *name_len,
                                  DWORD *type, BYTE *data, DWORD *data_len) {
    if (!name || !name_len) return ERROR_INVALID_PARAMETER;
    DWORD name_cap = *name_len;
    DWORD data_cap = data_len ? *data_len : 0;
    LONG rc = ::RegEnumValueA(key, index, name, name_len, nullptr, type, data, data_len);
    if (rc != ERROR_SUCCESS) return rc;
    if (*name_len < name_cap) name[*name_len] = '\0';
    if (data && data_len && *data_len < data_cap) data[*data_len] = 0;
    return ERROR_SUCCESS;
}
