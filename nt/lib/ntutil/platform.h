// Platform information: the platform flags, terminal-server state, the
// global object namespace, file systems and paths, read-only files, the
// edition flags, the user-interface language and the language resource
// library, the current time, and small conversion helpers.
//
// Exported operations are declared in varuzav.h; the internal ones here.
// Every kept answer is decided once per process and published whole.
#pragma once
#include <windows.h>
#include <ntsecapi.h>   // LSA_UNICODE_STRING
#include "varuzav.h"
#include "w32/system_library.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when kernel object names may carry the "Global\" prefix: NT 5 and
// later, or an earlier terminal-server system (product suite).
int nt_has_global_namespace(void);

// 1 if the file is not read-only (nothing to do), the result of clearing the
// attribute if it is, 0 if the attributes cannot be queried.
int nt_clear_file_readonly(const char *path);

// A newly malloc'ed wide copy of a narrow text (mbstowcs), or null for null
// input or when memory runs out. The caller frees it with free().
wchar_t *nt_to_wide_dup(const char *text);

// Fills a counted wide string: length 2n, capacity 2n + 2, the text itself
// (not copied); all zero for null.
void ntx_init_unicode_string(LSA_UNICODE_STRING *record, const wchar_t *text);

// The current time as signed seconds since 1970-01-01 UTC; also stored
// through out when it is not null.
long long now_seconds(long long *out);

// ---- path helpers (used by nt_get_fs_type) ----------------------------------
// Each returns 0, or -1 with errno set (ENAMETOOLONG and last error 111 for
// a path that is too long; otherwise errno from the last error).

// The full wide path of a narrow path into buf of size_bytes bytes.
int nt_get_full_wide_path(const char *path, wchar_t *buf, DWORD size_bytes);
// A wide path without its long-path prefix ("\\?\", "\\?\UNC\" becomes
// "\\"), in the active code page, into buf of size bytes.
int nt_get_thin_path(const wchar_t *path, char *buf, DWORD size);
// Splits a full narrow path into its volume root ("C:\", "\", "\\srv\share\")
// and the rest. Fails for relative paths, a lead byte first, or pieces that
// do not fit.
int nt_split_volume_root(const char *path, char *root, DWORD root_size, char *rest,
                         DWORD rest_size);

#ifdef __cplusplus
} // extern "C"

#include <string>
#include <vector>

namespace vz {

// ---- pure decoding (no platform calls) ---------------------------------------

// The platform flags that an ORVENT_FORCE_PLATFORM value names (letter case
// ignored), or 0 when it names none.
DWORD decode_forced_platform(const char *value) noexcept;

// ORVENT_FORCE_WTS: which answer a value forces.
enum class ForcedWts { none, not_server, user_mode, admin_mode };
ForcedWts decode_forced_wts(const char *value) noexcept;

// The platform flags of a version record (platform id, major, minor).
DWORD platform_flags_from_version(DWORD platform_id, DWORD major, DWORD minor) noexcept;

// The type code of a file-system name (exact comparison).
int fs_type_from_name(const char *fs_name) noexcept;

// True when a REG_MULTI_SZ block (size bytes, not necessarily terminated)
// holds the string "Terminal Server" exactly.
bool multi_sz_has_terminal_server(const char *block, size_t size) noexcept;

// Strips a long-path prefix: "\\?\X" -> "X", "\\?\UNC\s\sh" -> "\\s\sh".
std::wstring strip_long_path_prefix(const wchar_t *path);

// nt_split_volume_root's rule as pure logic: the lead-byte test is passed in
// (null for single-byte code pages).
using LeadByteFn = bool (*)(unsigned char);
int split_volume_root(const char *path, LeadByteFn lead, char *root, size_t root_size,
                      char *rest, size_t rest_size) noexcept;

// The run-time library's standard mapping of a Windows error to errno.
int errno_from_win_error(DWORD error) noexcept;

// Candidate file names of the language resource library, in the order they
// are tried (at most seven).
struct ResourceNameParts {
    std::string drive, dir, base;       // "C:", "\dir\", "module"
    std::string language, country;      // ISO 639 / ISO 3166 names, may be empty
    std::string script;                 // "Hant", "Hans" or empty
    std::string abbrev, primary_abbrev; // three-letter names, may be empty
    bool debug = false;
};
std::vector<std::string> resource_dll_candidates(const ResourceNameParts &parts);
// The script of a language identifier ("Hant", "Hans" or "").
const char *script_for_langid(LANGID lang) noexcept;

// ---- platform interface that tests may replace --------------------------------
// The default of each entry is the real Win32 call.
struct VolumeApi {
    BOOL (*get_volume_information)(const char *root, char *volume_name, DWORD volume_size,
                                   DWORD *serial, DWORD *max_component, DWORD *flags,
                                   char *fs_name, DWORD fs_size);
};
// The interface in use; set_volume_api(nullptr) restores the default.
const VolumeApi &volume_api() noexcept;
void set_volume_api(const VolumeApi *api) noexcept;


} // namespace vz
#endif
