// Pure logic of the identity unit (no platform calls).
#include "ntutilx/identity_logic.h"
#include <cstring>
#include <cwctype>

namespace vz {

void store_tpo_name(char (&field)[kTpoNameBytes], const char *name) noexcept {
    std::memset(field, 0, sizeof field);
    if (!name) return;
    size_t n = std::strlen(name);
    if (n > kTpoNameStored - 1) n = kTpoNameStored - 1;
    std::memcpy(field, name, n);
}

std::wstring mapping_search_keyword(const char *configured) {
    std::wstring kw;
    const char *src = (configured && *configured) ? configured : kDefaultMappingKeyword;
    size_t n = std::strlen(src);
    if (n > kMappingKeywordMax) n = kMappingKeywordMax;
    // The keyword is a registry text in the active code page.
    int wn = ::MultiByteToWideChar(CP_ACP, 0, src, static_cast<int>(n), nullptr, 0);
    if (wn > 0) {
        kw.resize(static_cast<size_t>(wn));
        ::MultiByteToWideChar(CP_ACP, 0, src, static_cast<int>(n), &kw[0], wn);
    }
    kw += L'(';
    return kw;
}

bool parse_mapping_comment(const wchar_t *comment, const std::wstring &keyword,
                           std::wstring *name_out) {
    if (!comment || keyword.empty()) return false;
    long long clen = static_cast<long long>(std::wcslen(comment));
    long long klen = static_cast<long long>(keyword.size());
    long long last = clen - klen - 2;
    for (long long pos = 0; pos <= last; ++pos) {
        bool match = true;
        for (long long i = 0; i < klen; ++i) {
            if (std::towlower(static_cast<wint_t>(comment[pos + i])) !=
                std::towlower(static_cast<wint_t>(keyword[static_cast<size_t>(i)]))) {
                match = false;
                break;
            }
        }
        if (!match) continue;
        const wchar_t *start = comment + pos + klen;
        const wchar_t *close = std::wcschr(start, L')');
        if (!close) return false;
        if (name_out) name_out->assign(start, static_cast<size_t>(close - start));
        return true;
    }
    return false;
}

const char *bare_account_name(const char *name) noexcept {
    if (!name) return "";
    const char *slash = std::strchr(name, '\\');
    return slash ? slash + 1 : name;
}

bool format_qualified(char *buf, size_t buf_size, const char *domain, const char *name) noexcept {
    if (!buf || buf_size == 0) return false;
    size_t dl = domain ? std::strlen(domain) : 0;
    size_t nl = name ? std::strlen(name) : 0;
    bool fits = dl + 1 + nl < buf_size;
    size_t pos = 0;
    auto put = [&](const char *s, size_t n) {
        for (size_t i = 0; i < n && pos + 1 < buf_size; ++i) buf[pos++] = s[i];
    };
    put(domain ? domain : "", dl);
    put("\\", 1);
    put(name ? name : "", nl);
    buf[pos] = '\0';
    return fits;
}

void expand_dot_prefix(char *buf, size_t buf_size, const char *name,
                       const char *account_domain) noexcept {
    if (!buf || buf_size == 0) return;
    const char *src = name ? name : "";
    if (src[0] == '.' && src[1] == '\\' && account_domain && *account_domain) {
        char rest[kAccountNameBytes];      // name and buf may be the same buffer
        size_t n = std::strlen(src + 2);
        if (n >= sizeof rest) n = sizeof rest - 1;
        std::memcpy(rest, src + 2, n);
        rest[n] = '\0';
        format_qualified(buf, buf_size, account_domain, rest);
        return;
    }
    if (buf == src) return;
    size_t n = std::strlen(src);
    if (n >= buf_size) n = buf_size - 1;
    std::memmove(buf, src, n);
    buf[n] = '\0';
}

bool equal_ignore_case(const char *a, const char *b) noexcept {
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (!ca) return true;
    }
}

} // namespace vz
