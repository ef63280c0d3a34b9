// The entry-level edition flags of the installation configuration.
#include "ntutil/platform.h"
#include "ntutil/params_use.h"

namespace {
constexpr DWORD kElzcBit = 0x200;
constexpr DWORD kFormBit = 0x001;
} // namespace

extern "C" LONG nt_is_elzc(int *elzc, int *elzc_second) {
    DWORD config = 0;
    LONG rc = vz::read_install_configuration(&config);
    if (rc != ERROR_SUCCESS) return rc;
    if (elzc) *elzc = (config & kElzcBit) ? 1 : 0;
    if (elzc_second) *elzc_second = ((config & kElzcBit) && (config & kFormBit)) ? 1 : 0;
    return ERROR_SUCCESS;
}
