// Key hash and equality functions for the hash tables.
#include "shmem/hashfn.h"
#include <cstring>

namespace vz {

uint32_t str_hash(const char *text, size_t len) noexcept {
    uint32_t h = 0;
    for (size_t i = 0; i < len; ++i) {
        // A byte of 128 or more counts as a negative value widened to 32
        // bits, so 8-bit texts hash alike on every machine and compiler.
        int32_t c = static_cast<signed char>(text[i]);
        h = h + ((h << 7) ^ static_cast<uint32_t>(c));
    }
    return h;
}

uint32_t str_hash(const char *text) noexcept {
    if (!text) return 0;
    return str_hash(text, std::strlen(text));
}

uint32_t sid_hash(const unsigned char *sid) noexcept {
    if (!sid) return 0;
    // A SID has at most 15 sub-authorities (68 bytes). A larger count is
    // no SID: its length is unknown, so nothing past the 8-byte header is
    // read and the answer is 0.
    unsigned count = sid[1];
    if (count > SID_MAX_SUB_AUTHORITIES) return 0;
    uint32_t sum = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t sub;
        std::memcpy(&sub, sid + 8 + 4 * i, sizeof sub);
        sum += sub;
    }
    return sum;
}

} // namespace vz

extern "C" DWORD phash_int_hash_fn(const void *key) {
    if (!key) return 0;
    uint32_t v;
    std::memcpy(&v, key, sizeof v);
    return v;
}

extern "C" int phash_int_keycmp_fn(const void *key, const void *stored_key) {
    if (!key || !stored_key) return key == stored_key;
    return std::memcmp(key, stored_key, sizeof(uint32_t)) == 0 ? 1 : 0;
}

extern "C" DWORD phash_str_hash_fn(const void *key) {
    return vz::str_hash(static_cast<const char *>(key));
}

extern "C" int phash_str_keycmp_fn(const void *key, const void *stored_key) {
    if (!key || !stored_key) return key == stored_key;
    return std::strcmp(static_cast<const char *>(key), static_cast<const char *>(stored_key)) == 0
               ? 1 : 0;
}

extern "C" DWORD phash_sid_hash_fn(const void *key) {
    return vz::sid_hash(static_cast<const unsigned char *>(key));
}

extern "C" int phash_sid_keycmp_fn(const void *key, const void *stored_key) {
    if (!key || !stored_key) return key == stored_key;
    return ::EqualSid(const_cast<void *>(key), const_cast<void *>(stored_key)) ? 1 : 0;
}
