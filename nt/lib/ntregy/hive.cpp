#include "ntregy/hive.h"
#include "ntregy/regpath.h"
#include <new>

namespace vz {

namespace {

constexpr REGSAM kViewBits = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

// The machine hives connected on other machines and not yet closed (a
// connection may come back as the predefined handle itself: not kept).
SRWLOCK g_connected_lock = SRWLOCK_INIT;
std::vector<HKEY> g_connected;

bool is_connected_machine_hive(HKEY key) noexcept {
    SrwExclusive hold(g_connected_lock);
    for (HKEY k : g_connected)
        if (k == key) return true;
    return false;
}

REGSAM with_view(REGSAM access, REGSAM view) noexcept {
    return (access & kViewBits) ? access : (access | view);
}

} // namespace

REGSAM registry_view(HKEY hive, const char *path) noexcept {
    if (!leads_into_software(path)) return 0;
    if (hive == HKEY_LOCAL_MACHINE || is_connected_machine_hive(hive)) return KEY_WOW64_32KEY;
    return 0;
}

LONG note_machine_hive(HKEY connected) noexcept {
    if (!connected || is_predefined_hive(connected)) return ERROR_SUCCESS;
    SrwExclusive hold(g_connected_lock);
    try {
        g_connected.push_back(connected);
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

void forget_machine_hive(HKEY connected) noexcept {
    if (!connected || is_predefined_hive(connected)) return;
    SrwExclusive hold(g_connected_lock);
    for (size_t i = 0; i < g_connected.size(); ++i) {
        if (g_connected[i] == connected) {
            g_connected.erase(g_connected.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
    }
}

LONG open_subkey(HKEY parent, const char *name, REGSAM access, REGSAM view, Key *out) noexcept {
    return ::RegOpenKeyExA(parent, name, 0, with_view(access, view), out->put());
}

LONG create_subkey(HKEY parent, const char *name, REGSAM access, REGSAM view, Key *out) noexcept {
    return ::RegCreateKeyExA(parent, name, 0, const_cast<char *>(""), REG_OPTION_NON_VOLATILE,
                             with_view(access, view), nullptr, out->put(), nullptr);
}

LONG delete_subkey(HKEY parent, const char *name, REGSAM view) noexcept {
    return ::RegDeleteKeyExA(parent, name, view & kViewBits, 0);
}

LONG open_key(HKEY hive, const char *path, REGSAM access, Key *out) noexcept {
    if (!path) return ERROR_INVALID_PARAMETER;
    return open_subkey(hive, skip_leading_backslashes(path), access, registry_view(hive, path), out);
}

LONG create_key(HKEY hive, const char *path, REGSAM access, Key *out) noexcept {
    if (!path) return ERROR_INVALID_PARAMETER;
    return create_subkey(hive, skip_leading_backslashes(path), access, registry_view(hive, path),
                         out);
}

MachineHive::~MachineHive() { close(); }

void MachineHive::close() noexcept {
    if (remote_) forget_machine_hive(remote_.get());
    remote_.reset();
    hive_ = nullptr;
}

LONG MachineHive::open(const char *machine, HKEY hive) noexcept {
    close();
    if (!machine) {
        hive_ = hive;
        return ERROR_SUCCESS;
    }
    Key connected;
    LONG rc = ::RegConnectRegistryA(machine, hive, connected.put());
    if (rc != ERROR_SUCCESS) return rc;
    if (hive == HKEY_LOCAL_MACHINE) {
        rc = note_machine_hive(connected.get());
        if (rc != ERROR_SUCCESS) return rc;
    }
    remote_ = std::move(connected);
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
    Key key;
    LONG rc = open_key(hive, path, KEY_READ, &key);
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
    Key key;
    LONG rc = open_key(hive, path, KEY_READ, &key);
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
