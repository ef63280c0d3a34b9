// The password test's pieces that tests reach: the test directory, the
// protected copy of the test executable, and a substitute for the All Users
// profile directory (the platform call that some systems lack).
#pragma once
#include <windows.h>
#include <cstddef>

namespace vz {

// The answer of a failed test-directory lookup that the system gave no
// error code for: never 0, which would read as a proven password.
constexpr DWORD kNoTestDirectory = ERROR_PATH_NOT_FOUND;

// The directory the test service runs from (260 characters): 0, or the
// error. NT 4: "ProgramFilesDir" of the machine's CurrentVersion key; later
// systems: the All Users profile directory.
DWORD find_test_directory(char (&out)[260]) noexcept;

// Replaces the All Users profile lookup (a call with the signature of
// GetAllUsersProfileDirectoryA); null restores the real one. Tests only.
using ProfileDirectorySource = BOOL(WINAPI *)(char *dir, DWORD *size);
void set_profile_directory_source(ProfileDirectorySource source) noexcept;

// Places the test executable at dst as a copy of src that other users
// cannot change: any file of that name goes first, the copy is made (never
// over a file that appeared meanwhile), its read-only attribute cleared and
// its DACL replaced by a protected one (LocalSystem and Administrators full
// control, EVERYONE read and execute). 0, or the error with no copy left.
DWORD place_protected_copy(const char *src, const char *dst) noexcept;
// The copy's DACL (LocalSystem and BUILTIN\Administrators FILE_ALL_ACCESS,
// EVERYONE read and execute; nothing inheritable): 0 with *out (LocalFree
// it), or the error.
DWORD make_test_copy_dacl(PACL *out) noexcept;
// Applies it to a file as a protected DACL: 0 or the error.
DWORD protect_test_copy(const char *path) noexcept;
// Deletes the copy (retrying briefly while the service's process lets go of
// it; at the next restart when it cannot be deleted now). 0 or the error.
DWORD delete_test_copy(const char *path) noexcept;

} // namespace vz
