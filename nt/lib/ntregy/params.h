// The named parameter table: every product setting directly under the
// product root, addressed by index (the VZ_PARAM_* constants of varuzav.h).
// The exported operations are declared in varuzav.h:
//   DWORD ntregy_get_datatype(int index);
//   LONG  ntregy_get_param(int index, DWORD size, void *buffer, const char *machine);
//   LONG  ntregy_set_param(int index, const void *value, const char *machine);
//   LONG  ntregy_del_param(int index, const char *machine);
// This header adds the row lookup and the reading helpers the other units use.
#pragma once
#include "varuzav.h"
#include <string>
#include <vector>

namespace vz {

struct ParamRow {
    const char *name;    // value name under the product root
    int hive_kind;       // NTREGY_HIVE_MACHINE or NTREGY_HIVE_USER
    DWORD type;          // REG_SZ, REG_DWORD or REG_MULTI_SZ
    // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
    HKEY hive() const noexcept {
        return hive_kind == NTREGY_HIVE_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    }
};

// The row at the index, or null when the index is not a row (the gaps 4, 5
// and 53, negatives, past the end).
const ParamRow *param_row(int index) noexcept;

// Reads a number row on the local machine (the row's hive): 0 with *out, or
// the registry error (2 when missing, 87 when the index is not a number row).
LONG get_param_dword(int index, DWORD *out) noexcept;
// Reads a string row (any length) on the local machine: 0 with *out (the
// text up to its first zero), or the error (8 when out of memory).
LONG get_param_string(int index, std::string *out) noexcept;
// Reads a multi-string row: 0 with the strings up to the first empty one.
LONG get_param_multi_string(int index, std::vector<std::string> *out) noexcept;

// The same as true/false: false when the value is absent or unreadable
// (*out is left alone then).
bool read_param_dword(int index, DWORD *out) noexcept;
bool read_param_string(int index, std::string *out) noexcept;

// Writes a number or string row on the local machine (creating the root).
LONG set_param_dword(int index, DWORD value) noexcept;
LONG set_param_string(int index, const char *value) noexcept;

} // namespace vz
