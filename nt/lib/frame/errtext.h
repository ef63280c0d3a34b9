// Error texts of system, network-management and native status codes.
#pragma once
#include <windows.h>

// kind: 0 system error, 1 network-management error, 2 or 3 native status.
// Returns buffer, always terminated (when size > 0).
char *nt_get_error_text(DWORD code, int kind, DWORD size, char *buffer);

namespace vz {
// Text with the final CR LF removed, as nt_get_error_text leaves it.
void strip_trailing_newline(char *text, size_t len) noexcept;
} // namespace vz
