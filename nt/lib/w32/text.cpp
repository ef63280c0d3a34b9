#include "w32/text.h"

namespace vz {

std::wstring to_wide(const char *s, size_t len) {
    if (!s || len == 0) return std::wstring();
    int n = ::MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(len), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(len), &w[0], n);
    return w;
}

std::wstring to_wide(const char *s) { return s ? to_wide(s, std::strlen(s)) : std::wstring(); }

std::string to_narrow(const wchar_t *s, size_t len) {
    if (!s || len == 0) return std::string();
    int n = ::WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(len), &out[0], n, nullptr, nullptr);
    return out;
}

std::string to_narrow(const wchar_t *s) { return s ? to_narrow(s, std::wcslen(s)) : std::string(); }

size_t copy_bounded(char *dst, size_t dst_size, const char *src) noexcept {
    if (!dst || dst_size == 0) return 0;
    size_t n = src ? std::strlen(src) : 0;
    if (n >= dst_size) n = dst_size - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

} // namespace vz
