// Scrambling of stored names: a reversible, time-seeded transformation that
// keeps a name (the product group's name in ZelcorGroupName) from reading as
// plain text in the registry.
//
// This is obfuscation, not protection: the key table and alphabet are
// constants compiled into every program that reads or writes such names,
// so anyone can reverse it. It must never hold a password or other secret.
//
// A plain text of n bytes becomes ceil(4n/3) alphabet characters of payload
// and one check character that carries the start position in the key table.
// Pure logic: no platform calls.
#pragma once
#include <cstddef>

namespace vz {

// Characters needed for scrambling n bytes, without the terminating zero.
constexpr size_t scrambled_length(size_t n) noexcept { return n ? (4 * n + 2) / 3 + 1 : 0; }
// Bytes unscrambling yields from a scrambled text of len characters,
// without the terminating zero.
constexpr size_t unscrambled_length(size_t len) noexcept {
    return len ? (len - 1) * 3 / 4 : 0;
}

// Scrambles len bytes of plain into out (out_size bytes; at least
// scrambled_length(len) + 1). start_time seeds the start position (its low
// six bits); filler_time fills the unused bits of a last partial group.
// Returns false (out untouched) when out is too small.
bool scramble(const char *plain, size_t len, long long start_time, long long filler_time,
              char *out, size_t out_size) noexcept;

// Unscrambles len characters of text into out (out_size bytes; at least
// unscrambled_length(len) + 1). Returns false, with out untouched, for a
// character outside the alphabet (or 128 and above) or too small a buffer.
// Never reads beyond len characters.
bool unscramble(const char *text, size_t len, char *out, size_t out_size) noexcept;

// The tables: the alphabet (64 distinct printable ASCII characters) and the
// reverse map of every 7-bit code (a value above 63 for a character that is
// not in the alphabet).
extern const char *const kScrambleAlphabet;   // 64 characters
extern const unsigned char kScrambleKey[64];
unsigned char scramble_value_of(unsigned char c) noexcept;

} // namespace vz
