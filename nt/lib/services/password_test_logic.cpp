// Pure logic of the password test (see password_test_logic.h).
#include "services/password_test_logic.h"
#include <cstring>

namespace vz {

DWORD test_executable_path(const char *dir, char *out, size_t size,
                           bool (*lead_byte)(unsigned char)) noexcept {
    static const char kExe[] = "testsvc.exe";
    if (!out || size == 0) return ERROR_BUFFER_OVERFLOW;
    out[0] = '\0';
    if (!dir) dir = "";
    size_t n = std::strlen(dir);
    // The last character: a trail byte of a two-byte character is not one.
    bool ends_in_backslash = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(dir[i]);
        bool two = lead_byte && lead_byte(c) && i + 1 < n;
        ends_in_backslash = !two && c == '\\';
        if (two) ++i;
    }
    size_t need = n + (ends_in_backslash ? 0 : 1) + sizeof kExe - 1;
    if (need >= size) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(out, dir, n);
    if (!ends_in_backslash) out[n++] = '\\';
    std::memcpy(out + n, kExe, sizeof kExe);
    return 0;
}

bool test_dir_fits(const char *dir) noexcept {
    return dir && std::strlen(dir) + 11 <= 258;
}

DWORD account_domain_part(const char *account, char (&out)[kPasswordAccountBytes]) noexcept {
    out[0] = '\0';
    if (!account) return ERROR_INVALID_PARAMETER;
    size_t n = std::strlen(account);
    if (n >= sizeof out) return ERROR_BUFFER_OVERFLOW;
    const char *slash = std::strchr(account, '\\');
    if (!slash) return ERROR_INVALID_PARAMETER;
    size_t d = static_cast<size_t>(slash - account);
    std::memcpy(out, account, d);
    out[d] = '\0';
    return 0;
}

} // namespace vz
