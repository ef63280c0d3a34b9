// The product parameters this unit reads: DisableUnicodeLongPath and
// InstallConfiguration (machine-wide numbers under the product root).
#pragma once
#include <windows.h>

namespace vz {

// True with *value when DisableUnicodeLongPath can be read as a number.
bool read_disable_unicode_long_path(DWORD *value) noexcept;
// 0 with *value, or the registry error.
LONG read_install_configuration(DWORD *value) noexcept;

} // namespace vz
