// The scrambler's exports: varuzav_verify_host scrambles,
// varuzav_account_domain unscrambles. The caller sizes the output buffers
// (ceil(4n/3) + 2 and (length - 1) * 3 / 4 + 1 bytes).
#include <cstring>
#include "ntutil/platform.h"
#include "ntutil/scramble.h"

extern "C" char *varuzav_verify_host(const char *plain, char *out) {
    if (!out) return nullptr;
    if (!plain) {
        out[0] = '\0';
        return out;
    }
    size_t len = std::strlen(plain);
    long long start = len ? now_seconds(nullptr) : 0;
    // The filler bits of a last partial group come from the clock read again.
    long long filler = (len % 3) ? now_seconds(nullptr) : 0;
    vz::scramble(plain, len, start, filler, out, vz::scrambled_length(len) + 1);
    return out;
}

extern "C" int varuzav_account_domain(const char *scrambled, char *out) {
    if (!scrambled || !out) return 0;
    size_t len = std::strlen(scrambled);
    return vz::unscramble(scrambled, len, out, vz::unscrambled_length(len) + 1) ? 1 : 0;
}
