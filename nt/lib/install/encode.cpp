// The reversible text encoding: two characters per byte, the low digit
// first (pure logic), and its exports.
#include "varuzav.h"
#include "install/install.h"
#include <cstring>

namespace vz {
namespace {

inline char digit_char(int d) noexcept {
    return static_cast<char>(d <= 9 ? '0' + d : 'a' + d - 10);
}
inline int char_digit(char c) noexcept {
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - '0';
}

} // namespace

bool encode_text(const char *text, char *out) noexcept {
    if (!out) return false;
    out[0] = 0;
    if (!text) return true;
    size_t n = std::strlen(text);
    if (n > kEncodeMaxInput) return false;
    char *o = out;
    for (size_t i = 0; i < n; ++i) {
        int b = static_cast<signed char>(text[i]);
        *o++ = digit_char(b % 16);   // both truncated toward zero
        *o++ = digit_char(b / 16);
    }
    *o = 0;
    return true;
}

bool decode_text(const char *encoded, char *out) noexcept {
    if (!out) return false;
    out[0] = 0;
    if (!encoded) return true;
    size_t n = std::strlen(encoded);
    if (n > kDecodeMaxInput) return false;
    char *o = out;
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        int first = char_digit(encoded[i]), second = char_digit(encoded[i + 1]);
        *o++ = static_cast<char>(static_cast<unsigned>(second * 16 + first) & 0xFFu);
    }
    if (i < n) *o++ = static_cast<char>(static_cast<unsigned>(char_digit(encoded[i])) & 0xFFu);
    *o = 0;
    return true;
}

} // namespace vz

extern "C" void varuzav_encode_string(char *out, const char *text) {
    vz::encode_text(text, out);
}

extern "C" void varuzav_decode_string(char *out, const char *encoded) {
    vz::decode_text(encoded, out);
}
