// The file-system driver's parameters: read, write, delete and default them
// by index, locally or on another machine.
#include "ntregy/lyfs_params.h"
#include "ntregy/hive.h"
#include "w32/handles.h"
#include <cstring>

namespace vz {

const char kLyfsParametersKey[] = "\\SYSTEM\\CurrentControlSet\\Services\\lyfs\\Parameters";
const char kLyfsInstallParametersKey[] =
    "\\SYSTEM\\CurrentControlSet\\Services\\lyfs\\InstallParameters";

namespace {

#define VZ_LYFS_ROW_(index, name, type, number, text, install) {name, type, number, text, install != 0},
constexpr LyfsRow kRows[] = {NTREGY_LYFS_PARAM_TABLE(VZ_LYFS_ROW_)};
#undef VZ_LYFS_ROW_
static_assert(sizeof kRows / sizeof kRows[0] == NTREGY_LYFS_PARAM_COUNT, "indices 0..50");

// Row 21 (xnsuffix) is neither written nor defaulted here.
constexpr int kReadOnlyRow = NTREGY_LYFS_XNSUFFIX;
constexpr LONG kBadArguments = ERROR_BAD_ARGUMENTS;   // 160

LONG read_lyfs(int index, const char *key_path, void *buffer, DWORD size, const char *machine) {
    const LyfsRow *row = lyfs_row(index);
    if (!row) return ERROR_INVALID_PARAMETER;
    MachineHive hive;
    LONG rc = hive.open(machine, HKEY_LOCAL_MACHINE);
    if (rc != ERROR_SUCCESS) return rc;
    return read_value_into(hive.get(), key_path, row->name, static_cast<BYTE *>(buffer), size,
                           true);
}

LONG write_lyfs(HKEY hive, const LyfsRow &row, const char *text, DWORD number) {
    const BYTE *data = nullptr;
    DWORD size = 0;
    lyfs_value_data(row.type, text, &number, &data, &size);
    Key key;
    return ntregy_create_value(hive, kLyfsParametersKey, row.name, data, size, row.type, key.put());
}

} // namespace

const LyfsRow *lyfs_row(int index) noexcept {
    if (index < 0 || index >= NTREGY_LYFS_PARAM_COUNT) return nullptr;
    return &kRows[index];
}

void lyfs_value_data(DWORD type, const char *text, const DWORD *number, const BYTE **data,
                     DWORD *size) noexcept {
    *data = nullptr;
    *size = 0;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        if (text) {
            *data = reinterpret_cast<const BYTE *>(text);
            *size = static_cast<DWORD>(std::strlen(text) + 1);
        }
        break;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        *data = reinterpret_cast<const BYTE *>(number);
        *size = sizeof(DWORD);
        break;
    default:
        break;
    }
}

} // namespace vz

extern "C" DWORD ntregy_get_lyfs_datatype(int index) {
    const vz::LyfsRow *row = vz::lyfs_row(index);
    return row ? row->type : 0;
}

extern "C" LONG ntregy_get_lyfs_param(int index, void *buffer, DWORD size, const char *machine) {
    return vz::read_lyfs(index, vz::kLyfsParametersKey, buffer, size, machine);
}

extern "C" LONG ntregy_get_installed_lyfs_param(int index, void *buffer, DWORD size,
                                                const char *machine) {
    return vz::read_lyfs(index, vz::kLyfsInstallParametersKey, buffer, size, machine);
}

extern "C" LONG ntregy_set_lyfs_param(int index, const void *value, const char *machine) {
    const vz::LyfsRow *row = vz::lyfs_row(index);
    if (!row) return ERROR_INVALID_PARAMETER;
    bool is_text = row->type == REG_SZ || row->type == REG_EXPAND_SZ;
    vz::MachineHive hive;
    LONG rc = hive.open(machine, HKEY_LOCAL_MACHINE);
    if (rc != ERROR_SUCCESS) return rc;
    if (index == vz::kReadOnlyRow) return vz::kBadArguments;
    if (is_text && !value) return ERROR_INVALID_PARAMETER;
    // A number row carries the number in the argument itself.
    DWORD number = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(value));
    return vz::write_lyfs(hive.get(), *row, is_text ? static_cast<const char *>(value) : nullptr,
                          number);
}

extern "C" LONG ntregy_del_lyfs_param(int index) {
    const vz::LyfsRow *row = vz::lyfs_row(index);
    if (!row) return ERROR_INVALID_PARAMETER;
    return ntregy_del_value(HKEY_LOCAL_MACHINE, vz::kLyfsParametersKey, row->name);
}

extern "C" int ntregy_get_default_param(int index, void *buffer, DWORD size) {
    const vz::LyfsRow *row = vz::lyfs_row(index);
    if (!row) return ERROR_INVALID_PARAMETER;
    const BYTE *data = nullptr;
    DWORD need = 0;
    vz::lyfs_value_data(row->type, row->text_default, &row->number_default, &data, &need);
    if (!data) return 0;                  // nothing to copy for this type
    if (size < need) return 1;            // too small: the buffer stays untouched
    if (!buffer) return ERROR_INVALID_PARAMETER;
    std::memcpy(buffer, data, need);
    return 0;
}

extern "C" LONG ntregy_default_lyfs_param(int index, const char *machine) {
    const vz::LyfsRow *row = vz::lyfs_row(index);
    if (!row) return ERROR_INVALID_PARAMETER;
    vz::MachineHive hive;
    LONG rc = hive.open(machine, HKEY_LOCAL_MACHINE);
    if (rc != ERROR_SUCCESS) return rc;
    if (index == vz::kReadOnlyRow) return ERROR_SUCCESS;
    return vz::write_lyfs(hive.get(), *row, row->text_default, row->number_default);
}

extern "C" int ntregy_should_install_default_lyfs_param(int index) {
    if (index >= NTREGY_LYFS_PARAM_COUNT) return 1;
    const vz::LyfsRow *row = vz::lyfs_row(index);
    return row && row->install_default ? 1 : 0;
}
