#include "ntregy/hive.h"
#include "ntregy/regpath.h"
#include <new>

namespace vz {

LONG MachineHive::open(const char *machine, HKEY hive) noexcept {
    remote_.reset();
    hive_ = nullptr;
    if (!machine) {
        hive_ = hive;
        return ERROR_SUCCESS;
    }
    LONG rc = ::RegConnectRegistryA(machine, hive, remote_.put());
    if (rc != ERROR_SUCCESS) return rc;
    hive_ = remote_.get();
    return ERROR_SUCCESS;
}

LONG read_value_bytes(HKEY key, const char *name, DWORD *type, std::vector<BYTE> *out) noexcept {
    try {
        // The value may grow between the size query and the read: try again.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD t = 0, len = 0;
            LONG rc = ::RegQueryValueExA(key, name, nullptr, &t, nullptr, &len);
            if (rc != ERROR_SUCCESS) return rc;
            std::vector<BYTE> buf(len + 1);
            DWORD got = len + 1;
            rc = ::RegQueryValueExA(key, name, nullptr, &t, buf.data(), &got);
            if (rc == ERROR_MORE_DATA) continue;
            if (rc != ERROR_SUCCESS) return rc;
            buf.resize(got);
            if (type) *type = t;
            if (out) *out = std::move(buf);
            return ERROR_SUCCESS;
        }
        return ERROR_MORE_DATA;
    } catch (const std::bad_alloc &) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

LONG read_value_bytes(HKEY hive, const char *path, const char *name, DWORD *type,
                      std::vector<BYTE> *out) noexcept {
    if (!path) return ERROR_INVALID_PARAMETER;
    Key key;
    LONG rc = ::RegOpenKeyExA(hive, skip_leading_backslashes(path), 0, KEY_READ, key.put());
    if (rc != ERROR_SUCCESS) return rc;
    return read_value_bytes(key.get(), name, type, out);
}

std::string bytes_to_text(const std::vector<BYTE> &bytes) {
    size_t n = 0;
    while (n < bytes.size() && bytes[n]) ++n;
    return std::string(reinterpret_cast<const char *>(bytes.data()), n);
}

LONG read_value_into(HKEY hive, const char *path, const char *name, BYTE *buffer, DWORD size,
                     bool terminate_text) noexcept {
    if (!path) return ERROR_INVALID_PARAMETER;
    Key key;
    LONG rc = ::RegOpenKeyExA(hive, skip_leading_backslashes(path), 0, KEY_READ, key.put());
    if (rc != ERROR_SUCCESS || !buffer) return rc;
    DWORD type = 0, len = size;
    rc = ::RegQueryValueExA(key.get(), name, nullptr, &type, buffer, &len);
    if (rc != ERROR_SUCCESS || len >= size) return rc;
    bool text = type == REG_SZ || type == REG_EXPAND_SZ;
    if (type == REG_MULTI_SZ || (terminate_text && text && (len == 0 || buffer[len - 1] != 0)))
        buffer[len] = 0;
    return ERROR_SUCCESS;
}

} // namespace vz
