#include "ntregy/multisz.h"
#include <cctype>
#include <cstring>

namespace vz {

size_t multi_sz_param_bytes(const char *ms) noexcept {
    if (!ms || !*ms) return 0;
    size_t total = 0;
    for (const char *p = ms; *p;) {
        size_t n = std::strlen(p);
        total += n + 1;
        p += n + 1;
    }
    return total + 1;
}

size_t multi_sz_total_bytes(const char *ms) noexcept {
    if (!ms) return 0;
    size_t total = 0;
    const char *p = ms;
    while (*p) {
        size_t n = std::strlen(p);
        total += n + 1;
        p += n + 1;
    }
    return total + 1;   // the terminating empty string
}

bool app_value_bytes(DWORD type, const void *data, size_t *bytes) noexcept {
    size_t n = 0;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        n = data ? std::strlen(static_cast<const char *>(data)) + 1 : 0;
        break;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
        n = 4;
        break;
    case REG_MULTI_SZ:
        n = multi_sz_total_bytes(static_cast<const char *>(data));
        break;
    default:
        return false;
    }
    if (bytes) *bytes = n;
    return true;
}

std::string lines_to_multi_sz(const char *text) {
    std::string out;
    if (text) out.reserve(std::strlen(text) + 2);
    bool last_zero = false;
    bool wrote = false;
    for (const char *p = text; p && *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            out += '\0';
            last_zero = true;
            wrote = true;
        } else if (std::isprint(c)) {
            out += static_cast<char>(c);
            last_zero = false;
            wrote = true;
        }
    }
    if (!wrote || !last_zero) out.append(2, '\0');
    else out += '\0';
    return out;
}

std::vector<std::string> split_multi_sz(const BYTE *data, size_t len) {
    std::vector<std::string> out;
    const char *p = reinterpret_cast<const char *>(data);
    size_t i = 0;
    while (data && i < len && p[i]) {
        size_t n = 0;
        while (i + n < len && p[i + n]) ++n;
        out.emplace_back(p + i, n);
        i += n + 1;
    }
    return out;
}

} // namespace vz
