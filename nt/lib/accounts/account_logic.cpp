// Pure logic of the account operations (see account_logic.h).
#include "accounts/account_logic.h"
#include <cstring>
#include <cwchar>

namespace vz {

DWORD format_qualified_name(const char *prefix, const char *name, char *out,
                            size_t size) noexcept {
    if (!out || size == 0) return ERROR_BUFFER_OVERFLOW;
    out[0] = '\0';
    if (!name) name = "";
    size_t p = prefix ? std::strlen(prefix) : 0;
    size_t n = std::strlen(name);
    size_t need = p + (prefix ? 1 : 0) + n;
    if (need >= size) return ERROR_BUFFER_OVERFLOW;
    if (prefix) {
        std::memcpy(out, prefix, p);
        out[p] = '\\';
        ++p;
    }
    std::memcpy(out + p, name, n);
    out[p + n] = '\0';
    return 0;
}

bool MemberRequest::grow(DWORD reported_total) noexcept {
    DWORD base = base_, count = count_;
    if (reported_total > count) count = reported_total;
    else base += 1024;
    if (count > (kCeiling - base) / 4) return false;
    base_ = base;
    count_ = count;
    return true;
}

DWORD take_universal_name(const char *unc, char *path) noexcept {
    if (!unc || !path) return ERROR_INVALID_PARAMETER;
    size_t n = std::strlen(unc);
    if (n >= kCallerPathBytes) return ERROR_BUFFER_OVERFLOW;
    std::memmove(path, unc, n + 1);
    return 0;
}

bool is_service_logon_right(const wchar_t *text, size_t length_bytes) noexcept {
    constexpr size_t kLen = sizeof kServiceLogonRight / sizeof(wchar_t) - 1;
    return text && length_bytes == kLen * sizeof(wchar_t) &&
           std::wmemcmp(text, kServiceLogonRight, kLen) == 0;
}

} // namespace vz
