#include "ntutil/params_use.h"
#include "varuzav.h"

namespace vz {

namespace {
LONG read_machine_number(const char *name, DWORD *value) noexcept {
    DWORD v = 0;
    LONG rc = ntregy_get_value(HKEY_LOCAL_MACHINE, ntregy_get_common_key(), name,
                               reinterpret_cast<BYTE *>(&v), sizeof v, nullptr);
    if (rc == ERROR_SUCCESS) *value = v;
    return rc;
}
} // namespace

bool read_disable_unicode_long_path(DWORD *value) noexcept {
    return read_machine_number("DisableUnicodeLongPath", value) == ERROR_SUCCESS;
}

LONG read_install_configuration(DWORD *value) noexcept {
    return read_machine_number("InstallConfiguration", value);
}

} // namespace vz
