// Reading, writing and deleting the named parameters, locally or on another
// machine, and the reading helpers of the other units.
#include "ntregy/params.h"
#include "ntregy/hive.h"
#include "ntregy/multisz.h"
#include "w32/handles.h"
#include <cstring>

namespace {

// The byte count a parameter write takes from the value, by the row's type.
DWORD param_bytes(DWORD type, const void *value) {
    switch (type) {
    case REG_DWORD:
        return 4;
    case REG_MULTI_SZ:
        return static_cast<DWORD>(vz::multi_sz_param_bytes(static_cast<const char *>(value)));
    default:
        return static_cast<DWORD>(std::strlen(static_cast<const char *>(value)) + 1);
    }
}

LONG write_param(const vz::ParamRow &row, const void *value, const char *machine) {
    vz::MachineHive hive;
    LONG rc = hive.open(machine, row.hive());
    if (rc != ERROR_SUCCESS) return rc;
    vz::Key key;
    return ntregy_create_value(hive.get(), ntregy_get_common_key(), row.name,
                               static_cast<const BYTE *>(value), param_bytes(row.type, value),
                               row.type, key.put());
}

} // namespace

extern "C" LONG ntregy_get_param(int index, DWORD size, void *buffer, const char *machine) {
    const vz::ParamRow *row = vz::param_row(index);
    if (!row) return ERROR_INVALID_PARAMETER;
    vz::MachineHive hive;
    LONG rc = hive.open(machine, row->hive());
    if (rc != ERROR_SUCCESS) return rc;
    return vz::read_value_into(hive.get(), ntregy_get_common_key(), row->name,
                               static_cast<BYTE *>(buffer), size, row->type == REG_SZ);
}

extern "C" LONG ntregy_set_param(int index, const void *value, const char *machine) {
    const vz::ParamRow *row = vz::param_row(index);
    if (!row || !value) return ERROR_INVALID_PARAMETER;
    return write_param(*row, value, machine);
}

extern "C" LONG ntregy_del_param(int index, const char *machine) {
    const vz::ParamRow *row = vz::param_row(index);
    if (!row) return ERROR_INVALID_PARAMETER;
    vz::MachineHive hive;
    LONG rc = hive.open(machine, row->hive());
    if (rc != ERROR_SUCCESS) return rc;
    return ntregy_del_value(hive.get(), ntregy_get_common_key(), row->name);
}

namespace vz {

LONG get_param_dword(int index, DWORD *out) noexcept {
    const ParamRow *row = param_row(index);
    if (!row || row->type != REG_DWORD) return ERROR_INVALID_PARAMETER;
    Key key;
    LONG rc = ntregy_get_value(row->hive(), ntregy_get_common_key(), nullptr, nullptr, 0, key.put());
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0, value = 0, len = sizeof value;
    rc = ::RegQueryValueExA(key.get(), row->name, nullptr, &type, reinterpret_cast<BYTE *>(&value),
                            &len);
    if (rc == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
    if (rc != ERROR_SUCCESS) return rc;
    // Only a 4-byte number counts: a text or a short value is not read as one.
    if ((type != REG_DWORD && type != REG_BINARY) || len != sizeof value) return ERROR_INVALID_DATA;
    if (out) *out = value;
    return ERROR_SUCCESS;
}

LONG get_param_string(int index, std::string *out) noexcept {
    const ParamRow *row = param_row(index);
    if (!row || row->type != REG_SZ) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes;
    DWORD type = 0;
    LONG rc = read_value_bytes(row->hive(), ntregy_get_common_key(), row->name, &type, &bytes);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    try {
        if (out) *out = bytes_to_text(bytes);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

LONG get_param_multi_string(int index, std::vector<std::string> *out) noexcept {
    const ParamRow *row = param_row(index);
    if (!row || row->type != REG_MULTI_SZ) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes;
    DWORD type = 0;
    LONG rc = read_value_bytes(row->hive(), ntregy_get_common_key(), row->name, &type, &bytes);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
    try {
        if (out) *out = split_multi_sz(bytes.data(), bytes.size());
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

bool read_param_dword(int index, DWORD *out) noexcept {
    return get_param_dword(index, out) == ERROR_SUCCESS;
}

bool read_param_string(int index, std::string *out) noexcept {
    return get_param_string(index, out) == ERROR_SUCCESS;
}

LONG set_param_dword(int index, DWORD value) noexcept {
    const ParamRow *row = param_row(index);
    if (!row || row->type != REG_DWORD) return ERROR_INVALID_PARAMETER;
    return write_param(*row, &value, nullptr);
}

LONG set_param_string(int index, const char *value) noexcept {
    const ParamRow *row = param_row(index);
    if (!row || row->type != REG_SZ || !value) return ERROR_INVALID_PARAMETER;
    return write_param(*row, value, nullptr);
}

} // namespace vz
