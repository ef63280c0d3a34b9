#include "ntutil/params_use.h"
#include "ntregy/params.h"

namespace vz {

bool read_disable_unicode_long_path(DWORD *value) noexcept {
    return read_param_dword(VZ_PARAM_DISABLE_UNICODE_LONG_PATH, value);
}

LONG read_install_configuration(DWORD *value) noexcept {
    return get_param_dword(VZ_PARAM_INSTALL_CONFIGURATION, value);
}

} // namespace vz
