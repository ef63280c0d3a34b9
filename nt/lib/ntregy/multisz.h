// Multi-strings (strings each ending in a zero, the list ending in an
// empty string) and the byte counts of values by registry type. Pure logic.
#pragma once
#include <windows.h>
#include <cstddef>
#include <string>
#include <vector>

namespace vz {

// Bytes of a multi-string as a parameter writes it: 0 when the first string
// is empty, otherwise (length + 1) over every string before the empty one,
// plus 1 for the final zero.
size_t multi_sz_param_bytes(const char *ms) noexcept;
// Bytes of a multi-string including its terminating empty string (an empty
// list is 1 byte).
size_t multi_sz_total_bytes(const char *ms) noexcept;

// The byte count an application value of that type writes from data: true
// with *bytes for string (1, 2), number (4, 5) and multi-string (7) types;
// false for any other type.
bool app_value_bytes(DWORD type, const void *data, size_t *bytes) noexcept;

// One key per line to a multi-string: a line feed ends a string, printable
// characters are kept, carriage returns and other characters are dropped;
// the list is ended by the zeros it needs (an empty text gives two zeros).
std::string lines_to_multi_sz(const char *text);

// The strings of a multi-string held in len bytes, up to the first empty
// string (a last string without its zero is taken as it stands).
std::vector<std::string> split_multi_sz(const BYTE *data, size_t len);

} // namespace vz
