// Path conversions for the volume queries: the full wide path of a narrow
// path, a thinned (prefix-free, narrow) path, and the volume root split.
#include "ntutil/platform.h"
#include <atomic>
#include <cerrno>
#include <cstring>
#include "ntutil/once.h"
#include "ntutil/params_use.h"

namespace {

constexpr DWORD kWorkChars = 1024;     // wide work areas
constexpr size_t kShortPathLimit = 260; // MAX_PATH, when long paths are disabled

// Long-path setting: 0 not decided, 1 allowed, 2 disabled.
std::atomic<int> g_long_paths{0};

bool long_paths_disabled() noexcept {
    int state = g_long_paths.load(std::memory_order_acquire);
    if (!state) {
        DWORD value = 0;
        bool disabled = vz::read_disable_unicode_long_path(&value) && value != 0;
        state = vz::publish_once(g_long_paths, disabled ? 2 : 1);
    }
    return state == 2;
}

int fail_too_long() noexcept {
    ::SetLastError(ERROR_BUFFER_OVERFLOW);
    errno = ENAMETOOLONG;
    return -1;
}

int fail_from_last_error() noexcept {
    errno = vz::errno_from_win_error(::GetLastError());
    return -1;
}

} // namespace

extern "C" int nt_get_full_wide_path(const char *path, wchar_t *buf, DWORD size_bytes) {
    if (!path || !buf || size_bytes < sizeof(wchar_t)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return -1;
    }
    wchar_t work[kWorkChars];
    const DWORD cap = size_bytes / sizeof(wchar_t);
    int converted = ::MultiByteToWideChar(CP_ACP, 0, path, -1, work, kWorkChars);
    DWORD conv_error = converted ? 0 : ::GetLastError();
    DWORD full = 0, full_error = 0;
    if (converted) {
        full = ::GetFullPathNameW(work, cap, buf, nullptr);
        if (!full) full_error = ::GetLastError();
    }
    const bool disabled = long_paths_disabled();
    if (full >= cap ||
        (disabled && (full >= kShortPathLimit || std::strlen(path) >= kShortPathLimit)))
        return fail_too_long();
    if (!converted || !full) {
        ::SetLastError(converted ? full_error : conv_error);
        return fail_from_last_error();
    }
    return 0;
}

extern "C" int nt_get_thin_path(const wchar_t *path, char *buf, DWORD size) {
    if (!path || !buf || size == 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        errno = EINVAL;
        return -1;
    }
    std::wstring thin;
    try {
        thin = vz::strip_long_path_prefix(path);
    } catch (...) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        errno = ENOMEM;
        return -1;
    }
    if (thin.size() >= kWorkChars) return fail_too_long();
    if (!::WideCharToMultiByte(CP_ACP, 0, thin.c_str(), -1, buf, static_cast<int>(size),
                               nullptr, nullptr)) {
        buf[0] = '\0';
        return fail_from_last_error();
    }
    return 0;
}

namespace {
bool acp_lead_byte(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }
} // namespace

extern "C" int nt_split_volume_root(const char *path, char *root, DWORD root_size, char *rest,
                                    DWORD rest_size) {
    CPINFO info;
    bool multibyte = ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
    return vz::split_volume_root(path, multibyte ? acp_lead_byte : nullptr, root, root_size,
                                 rest, rest_size);
}
