// The key hash and equality functions that hash tables take at each opening
// (exported; declared in varuzav.h with the phash_hash_fn / phash_keycmp_fn
// types):
//   DWORD phash_int_hash_fn(const void *key);   int phash_int_keycmp_fn(const void *, const void *);
//   DWORD phash_str_hash_fn(const void *key);   int phash_str_keycmp_fn(const void *, const void *);
//   DWORD phash_sid_hash_fn(const void *key);   int phash_sid_keycmp_fn(const void *, const void *);
// Pure logic, no state: the same key hashes the same in every process.
#pragma once
#include "varuzav.h"
#include <cstddef>
#include <cstdint>

namespace vz {

// The string hash over a zero-terminated byte string: h = h + ((h << 7) ^ c)
// with each byte taken as a signed char widened to 32 bits.
uint32_t str_hash(const char *text) noexcept;
// The same over len bytes (no terminator needed).
uint32_t str_hash(const char *text, size_t len) noexcept;

// The sum of a SID's sub-authorities (count from byte 1), given its bytes;
// 0 for a count above 15 (not a SID: only the header is read).
uint32_t sid_hash(const unsigned char *sid) noexcept;

} // namespace vz
