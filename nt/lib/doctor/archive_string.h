// Archive strings: a string as the class library's archive writes it, a
// length prefix followed by the characters in the ANSI code page.
//   length < 0xFF:         one byte
//   length < 0xFFFF:       0xFF, then a 16-bit length
//   otherwise:             0xFF, 0xFFFF, then a 32-bit length
// All lengths little-endian. Pure logic.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vz {

// The encoded bytes of text.
std::vector<uint8_t> archive_string_encode(const std::string &text);

enum class ArchiveStatus { ok, truncated, too_long, unsupported };

// Decodes one string from data[0..size). On ok, *text holds it and *used the
// bytes it took. A length above max_len is refused (too_long) before anything
// is read; fewer bytes than the prefix announces give truncated; the 32-bit
// escape 0xFFFFFFFF (a 64-bit length, or a wide-character marker) is refused.
ArchiveStatus archive_string_decode(const uint8_t *data, size_t size, size_t max_len,
                                    std::string *text, size_t *used);

// Length of the prefix that starts data[0..size), 0 when more bytes are
// needed to tell; sets *length when known.
size_t archive_string_prefix(const uint8_t *data, size_t size, uint64_t *length);

} // namespace vz
