// Wide/narrow conversion in the active ANSI code page, and bounded copies.
#pragma once
#include <windows.h>
#include <string>
#include <cstring>

namespace vz {

// Narrow (ANSI code page) to wide; an empty string for null.
std::wstring to_wide(const char *s);
std::wstring to_wide(const char *s, size_t len);
// Wide to narrow (ANSI code page).
std::string to_narrow(const wchar_t *s);
std::string to_narrow(const wchar_t *s, size_t len);

// Copies src into dst of dst_size bytes, cut to fit and always terminated
// (nothing is written when dst_size is 0). Returns the characters copied.
size_t copy_bounded(char *dst, size_t dst_size, const char *src) noexcept;

} // namespace vz
