// The installation parameters by index: string values under the product
// root in the machine hive (1 "StartMenuFolder", 2 "AdminStartMenuFolder").
#include "varuzav.h"
#include "install/install.h"
#include "ntregy/hive.h"
#include "w32/handles.h"
#include <cstring>

namespace vz {

const char *install_param_name(int index) noexcept {
    switch (index) {
    case 1: return "StartMenuFolder";
    case 2: return "AdminStartMenuFolder";
    default: return nullptr;
    }
}

} // namespace vz

namespace {
const char *product_root() { return vz::skip_leading_backslashes(ntregy_get_common_key()); }
} // namespace

extern "C" LONG varuzav_set_rgy_param(int index, const char *text) {
    const char *name = vz::install_param_name(index);
    if (!name || !text) return ERROR_BAD_ARGUMENTS;
    size_t len = std::strlen(text);
    if (len >= 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
    return ntregy_create_value(HKEY_LOCAL_MACHINE, product_root(), name,
                               reinterpret_cast<const BYTE *>(text), static_cast<DWORD>(len + 1),
                               REG_SZ, nullptr);
}

extern "C" LONG varuzav_get_rgy_param(int index, char *buffer) {
    const char *name = vz::install_param_name(index);
    if (!name || !buffer) return ERROR_BAD_ARGUMENTS;
    vz::Key key;
    LONG rc = vz::open_key(HKEY_LOCAL_MACHINE, product_root(), KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = 0, len = vz::kInstallParamBytes;
    rc = ::RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE *>(buffer),
                            &len);
    // A value that does not fit leaves no part of itself behind.
    if (rc == ERROR_MORE_DATA) buffer[0] = 0;
    if (rc != ERROR_SUCCESS) return rc;
    // The text is terminated inside the 128 bytes, or it does not fit.
    if (len < vz::kInstallParamBytes) {
        buffer[len] = 0;
    } else if (buffer[vz::kInstallParamBytes - 1] != 0) {
        buffer[0] = 0;
        return ERROR_MORE_DATA;
    }
    return ERROR_SUCCESS;
}

extern "C" LONG varuzav_del_rgy_param(int index) {
    const char *name = vz::install_param_name(index);
    if (!name) return ERROR_BAD_ARGUMENTS;
    return ntregy_del_value(HKEY_LOCAL_MACHINE, product_root(), name);
}
