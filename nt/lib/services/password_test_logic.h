// Pure logic of the password test: the bounds of its account and test
// directory, and the test executable's paths. No platform calls (but for
// the optional lead-byte test a caller passes in).
#pragma once
#include <windows.h>
#include <cstddef>

namespace vz {

constexpr size_t kPasswordAccountBytes = 128;   // the account of the password test
constexpr size_t kTestDirChars = 260;           // the test directory

// The test executable's path in a directory: the directory, a backslash
// unless it already ends in one (multibyte-aware), "testsvc.exe". 0, or
// ERROR_BUFFER_OVERFLOW when it does not fit out (size bytes).
DWORD test_executable_path(const char *dir, char *out, size_t size,
                           bool (*lead_byte)(unsigned char) = nullptr) noexcept;
// True when a directory is short enough for the password test's copy
// (its length plus 11 does not pass 258: at most 247 characters).
bool test_dir_fits(const char *dir) noexcept;

// The domain part of a password test's account (DOMAIN\user, at most 127
// characters): 0 with the text before the first backslash in out (128
// bytes); ERROR_INVALID_PARAMETER for a null account or one without a
// backslash; ERROR_BUFFER_OVERFLOW for one of 128 characters or more.
DWORD account_domain_part(const char *account, char (&out)[kPasswordAccountBytes]) noexcept;

} // namespace vz
