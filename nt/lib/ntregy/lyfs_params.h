// The file-system driver's parameter table (constant data, indices 0..50)
// and its two keys in the machine hive.
#pragma once
#include "varuzav.h"

namespace vz {

struct LyfsRow {
    const char *name;
    DWORD type;              // REG_DWORD or REG_SZ
    DWORD number_default;    // number rows
    const char *text_default; // string rows (null for number rows)
    bool install_default;    // the default is written when the driver is installed
};

// "\SYSTEM\CurrentControlSet\Services\lyfs\Parameters" and
// "...\InstallParameters".
extern const char kLyfsParametersKey[];
extern const char kLyfsInstallParametersKey[];

// The row at the index, or null outside 0..50.
const LyfsRow *lyfs_row(int index) noexcept;

// The bytes a write of the value takes for a row of that type: string types
// (1, 2) the text and its length plus one, number types (4, 5) the 4 bytes
// of the number held in number, anything else no data. *data points into
// text or number. Pure logic.
void lyfs_value_data(DWORD type, const char *text, const DWORD *number, const BYTE **data,
                     DWORD *size) noexcept;

} // namespace vz
