// Install bookkeeping: the recorded version, the installation parameters and
// configuration, the scheduled cleanup jobs, the shortcut icon, the file-open
// dialog and the reversible text encoding.
// The exported operations are declared in varuzav.h; this header holds the
// pure logic they are built on, so that it can be tested by itself.
#pragma once
#include <windows.h>
#include <commdlg.h>
#include <string>
#include "ntregy/regpath.h"

namespace vz {

// This library's version text, recorded as "ZelcorMajorVersion".
constexpr const char kLibraryVersion[] = "7.1.1.2";
// The value name of the recorded version under the product root.
constexpr const char kMajorVersionValue[] = "ZelcorMajorVersion";
// The key of the old product generation in the machine hive.
constexpr const char kOldGenerationKey[] = "software\\orvent\\zelcor";
// Recorded versions that sort before this text (plain byte comparison)
// belong to the old generation.
constexpr const char kOldGenerationBoundary[] = "3.2.1";
// The recorded version is read into a buffer of this many bytes.
constexpr DWORD kVersionBufferBytes = 30;

// Compares a recorded version text with this library's: 1 when ours is
// newer (or the recorded one is not numeric where ours has a component), 0
// when equal, -1 when the recorded one is newer.
int compare_version_texts(const char *recorded, const char *ours) noexcept;
// 1 when the recorded text sorts before the boundary by plain bytes.
int version_before_boundary(const char *recorded) noexcept;

// ---- installation parameters -------------------------------------------------
// The value name of an installation parameter (1 "StartMenuFolder", 2
// "AdminStartMenuFolder"), or null for any other index.
const char *install_param_name(int index) noexcept;
constexpr DWORD kInstallParamBytes = 128;   // the read buffer

// ---- InstallConfiguration ----------------------------------------------------
// The 14 arguments of the setter (index 0 is argument 1).
struct InstallFlags {
    int arg[14];
};
// The number the setter writes (the whole number: bits outside the table 0).
DWORD pack_install_config(const InstallFlags &flags) noexcept;
// What the getter stores: out[i] receives output i + 1 when stored[i].
struct InstallOutputs {
    int value[14];
    bool stored[14];
};
InstallOutputs unpack_install_config(DWORD config, bool full_query, bool short_query) noexcept;

// ---- scheduled cleanup jobs ----------------------------------------------------
// The command of the cleanup job below the installation directory with the
// argument ("zcor_day" or "zcor_wk"); empty when it would pass the
// 1024-byte command buffer. lead tells two-byte characters apart (null for
// single-byte code pages).
std::string cleanup_job_command(const char *install_dir, const char *argument,
                                LeadByteTest lead) noexcept;
constexpr size_t kJobCommandBytes = 1024;
constexpr DWORD kJobEnumBatchBytes = 1344;


// ---- file-open dialog ------------------------------------------------------------
constexpr DWORD kMenuFileFlags = 0x28180C;   // hide read-only, keep directory,
                                             // path and file must exist,
                                             // explorer style, long names
// The dialog's record exactly as the library passes it. False (record
// untouched) when the file buffer is missing or has no room.
bool fill_menu_file_dialog(OPENFILENAMEA *ofn, HWND owner, const char *title,
                           const char *filter, int filter_index, char *file,
                           DWORD size) noexcept;
// The second string of a filter (its first pattern), or null.
const char *filter_first_pattern(const char *filter) noexcept;

// ---- reversible text encoding --------------------------------------------------
constexpr size_t kEncodeMaxInput = 511;     // bytes of text
constexpr size_t kDecodeMaxInput = 2046;    // characters of encoded text
// Encodes text into out (2 characters per byte and a terminating zero);
// false (out = "") for text longer than 511 bytes. out holds 1023 bytes.
bool encode_text(const char *text, char *out) noexcept;
// Decodes into out (one byte per pair, a lone last digit gives its value, a
// terminating zero); false (out = "") for more than 2046 characters. out
// holds 1024 bytes.
bool decode_text(const char *encoded, char *out) noexcept;

} // namespace vz
