// The applications' keys in the current user hive (product root\APP): the
// main window's "Geometry" and arbitrary settings.
#include "varuzav.h"
#include "ntregy/hive.h"
#include "ntregy/multisz.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

const char kGeometryValue[] = "Geometry";
constexpr DWORD kGeometryReadSize = 50;

// Product root\APP; false when out of memory.
bool app_key_path(const char *app, std::string *path) noexcept {
    try {
        *path = ntregy_get_common_key();
        *path += '\\';
        *path += app;
        return true;
    } catch (...) {
        return false;
    }
}

// The path of app's key and the current user hive (here or on machine) it
// lives in: 0, or the error.
LONG open_app_key(const char *app, const char *machine, vz::MachineHive *hive,
                  std::string *path) noexcept {
    if (!app) return ERROR_INVALID_PARAMETER;
    if (!app_key_path(app, path)) return ERROR_NOT_ENOUGH_MEMORY;
    return hive->open(machine, HKEY_CURRENT_USER);
}

} // namespace

extern "C" LONG ntregy_set_app_geometry(const char *app, LONG a, LONG b, LONG c, LONG d,
                                        const char *machine) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "%ld %ld %ld %ld", a, b, c, d);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return ERROR_INVALID_DATA;
    std::string path;
    vz::MachineHive hive;
    LONG rc = open_app_key(app, machine, &hive, &path);
    if (rc != ERROR_SUCCESS) return rc;
    vz::Key key;
    return ntregy_create_value(hive.get(), path.c_str(), kGeometryValue,
                               reinterpret_cast<const BYTE *>(text), static_cast<DWORD>(n + 1),
                               REG_SZ, key.put());
}

extern "C" LONG ntregy_get_app_geometry(const char *app, LONG *a, LONG *b, LONG *c, LONG *d,
                                        const char *machine) {
    std::string path;
    vz::MachineHive hive;
    LONG rc = open_app_key(app, machine, &hive, &path);
    if (rc != ERROR_SUCCESS) return rc;
    // One byte more than is read, so the text is always terminated.
    char text[kGeometryReadSize + 1] = {};
    vz::Key key;
    rc = ntregy_get_value(hive.get(), path.c_str(), kGeometryValue, reinterpret_cast<BYTE *>(text),
                          kGeometryReadSize, key.put());
    if (rc != ERROR_SUCCESS) return rc;
    long v[4] = {0, 0, 0, 0};
    int got = std::sscanf(text, "%ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3]);
    LONG *out[4] = {a, b, c, d};
    for (int i = 0; i < got && i < 4; ++i)
        if (out[i]) *out[i] = v[i];
    return got == 4 ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

extern "C" LONG ntregy_set_app_param(const char *app, const char *value_name, DWORD type,
                                     const void *data, const char *machine) {
    size_t size = 0;
    if (!vz::app_value_bytes(type, data, &size)) return ERROR_INVALID_PARAMETER;
    if (!data) return ERROR_INVALID_PARAMETER;
    std::string path;
    vz::MachineHive hive;
    LONG rc = open_app_key(app, machine, &hive, &path);
    if (rc != ERROR_SUCCESS) return rc;
    vz::Key key;
    return ntregy_create_value(hive.get(), path.c_str(), value_name,
                               static_cast<const BYTE *>(data), static_cast<DWORD>(size), type,
                               key.put());
}

extern "C" LONG ntregy_get_app_param(const char *app, const char *value_name, DWORD size,
                                     void *buffer, const char *machine) {
    std::string path;
    vz::MachineHive hive;
    LONG rc = open_app_key(app, machine, &hive, &path);
    if (rc != ERROR_SUCCESS) return rc;
    return vz::read_value_into(hive.get(), path.c_str(), value_name, static_cast<BYTE *>(buffer),
                               size, true);
}
