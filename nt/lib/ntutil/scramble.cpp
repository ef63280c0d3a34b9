// The stored-name scrambler and its inverse (pure logic).
#include "ntutil/scramble.h"
#include <cstring>

namespace vz {

namespace {
// The character for each 6-bit value.
constexpr char kAlphabet[65] =
    "3eg2DQNadoJ5fKjkUb40vliFW8xyVht9OrGqpBPHX_RSLczYsT+n6IwZA7uCMmE1";
} // namespace
const char *const kScrambleAlphabet = kAlphabet;

// XOR key, indexed by the running position modulo 64.
const unsigned char kScrambleKey[64] = {
    0,  55, 54, 6,  14, 5,  1,  62, 21, 55, 53, 6,  53, 38, 10, 59,
    47, 7,  42, 52, 9,  44, 29, 32, 21, 18, 37, 21, 47, 63, 25, 43,
    51, 9,  10, 50, 4,  15, 18, 5,  59, 48, 17, 39, 60, 56, 31, 43,
    55, 23, 52, 20, 41, 43, 18, 39, 35, 56, 63, 57, 7,  49, 63, 54,
};

namespace {

constexpr unsigned char kNotInAlphabet = 0xFF;

// The reverse map, built at compile time from the alphabet so the two can
// never disagree; a character that is not printable ASCII or appears twice
// stops the build.
struct ReverseMap {
    unsigned char v[128];
    constexpr ReverseMap() : v() {
        for (int i = 0; i < 128; ++i) v[i] = kNotInAlphabet;
        for (int i = 0; i < 64; ++i) {
            unsigned char c = static_cast<unsigned char>(kAlphabet[i]);
            if (c <= 0x20 || c >= 0x7F || v[c] != kNotInAlphabet) throw "bad alphabet";
            v[c] = static_cast<unsigned char>(i);
        }
    }
};
constexpr ReverseMap kReverse;

class Emitter {
public:
    Emitter(unsigned start, char *out) noexcept : p_(start), out_(out) {}
    void put(unsigned v) noexcept {
        unsigned w = (v ^ kScrambleKey[p_]) & 0x3F;
        *out_++ = kAlphabet[w];
        c_ ^= w;
        p_ = (p_ + 1) & 63;
    }
    unsigned check() const noexcept { return c_; }
    char *end() const noexcept { return out_; }
private:
    unsigned p_;
    unsigned c_ = 0;
    char *out_;
};

} // namespace

unsigned char scramble_value_of(unsigned char c) noexcept {
    return c < 128 ? kReverse.v[c] : kNotInAlphabet;
}

bool scramble(const char *plain, size_t len, long long start_time, long long filler_time,
              char *out, size_t out_size) noexcept {
    if (!out || out_size < scrambled_length(len) + 1 || (len && !plain)) return false;
    if (len == 0) {
        out[0] = '\0';
        return true;
    }
    const unsigned s = static_cast<unsigned>(start_time) & 63;
    const unsigned t = static_cast<unsigned>(filler_time);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(plain);
    Emitter e(s, out);
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        e.put(b[i] & 0x3F);
        e.put((b[i] >> 6) | ((b[i + 1] & 0x0F) << 2));
        e.put((b[i + 1] >> 4) | ((b[i + 2] & 0x03) << 4));
        e.put(b[i + 2] >> 2);
    }
    if (len - i == 1) {
        e.put(b[i] & 0x3F);
        e.put((b[i] >> 6) | ((t & 0x0F) << 2));
    } else if (len - i == 2) {
        e.put(b[i] & 0x3F);
        e.put((b[i] >> 6) | ((b[i + 1] & 0x0F) << 2));
        e.put((b[i + 1] >> 4) | ((t & 0x03) << 4));
    }
    char *end = e.end();
    *end++ = kAlphabet[e.check() ^ s];
    *end = '\0';
    return true;
}

bool unscramble(const char *text, size_t len, char *out, size_t out_size) noexcept {
    if (!out || out_size < unscrambled_length(len) + 1 || (len && !text)) return false;
    unsigned s = 0;
    for (size_t i = 0; i < len; ++i) {
        unsigned char v = scramble_value_of(static_cast<unsigned char>(text[i]));
        if (v > 63) return false;
        s ^= v;
    }
    if (len == 0) {
        out[0] = '\0';
        return true;
    }
    unsigned p = s & 63;
    unsigned prev = 0;
    char *o = out;
    for (size_t i = 0; i + 1 < len; ++i) {
        unsigned w = (scramble_value_of(static_cast<unsigned char>(text[i])) ^ kScrambleKey[p]) & 0x3F;
        p = (p + 1) & 63;
        switch (i & 3) {
        case 0: break;
        case 1: *o++ = static_cast<char>(prev | ((w & 0x03) << 6)); break;
        case 2: *o++ = static_cast<char>((prev >> 2) | ((w & 0x0F) << 4)); break;
        case 3: *o++ = static_cast<char>((prev >> 4) | ((w & 0x3F) << 2)); break;
        }
        prev = w;
    }
    *o = '\0';
    return true;
}

} // namespace vz
