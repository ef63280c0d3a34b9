// SID text parsing as pure logic: fields split at "-", numbers read with an
// automatic base (decimal, 0x hexadecimal, leading-zero octal).
#include "ntutil/security.h"

namespace vz {

namespace {

int digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// One whole field as an unsigned 32-bit number; false for an empty field,
// a stray character or a value above 0xFFFFFFFF.
bool read_number(const char *p, size_t len, DWORD *out) noexcept {
    if (len == 0) return false;
    unsigned base = 10;
    if (len >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
        len -= 2;
        if (len == 0) return false;
    } else if (p[0] == '0') {
        base = 8;
    }
    unsigned long long v = 0;
    for (size_t i = 0; i < len; ++i) {
        int d = digit_value(p[i]);
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        v = v * base + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFULL) return false;
    }
    *out = static_cast<DWORD>(v);
    return true;
}

} // namespace

bool parse_sid_text(const char *text, size_t len, ParsedSid *out) noexcept {
    if (!text || !out) return false;
    ParsedSid sid;
    size_t field = 0, start = 0;
    for (size_t i = 0; i <= len; ++i) {
        if (i < len && text[i] != '-') continue;
        const char *p = text + start;
        size_t n = i - start;
        DWORD v = 0;
        if (field == 0) {
            // The first field ("S") is the caller's to check.
        } else if (field == 1) {
            if (!read_number(p, n, &v) || v != 1) return false;
        } else if (field == 2) {
            if (!read_number(p, n, &v) || v >= 256) return false;
            sid.authority = static_cast<unsigned char>(v);
        } else {
            if (sid.count >= 8 || !read_number(p, n, &v)) return false;
            sid.sub[sid.count++] = v;
        }
        ++field;
        start = i + 1;
    }
    if (field < 3) return false;
    *out = sid;
    return true;
}

} // namespace vz
