// Sizes, disk space and large integers. The exported operations are
// declared in varuzav.h; this header holds the pure arithmetic and text
// forms they use, and the directory walk.
#pragma once
#include <windows.h>
#include <cstddef>
#include "ntregy/regpath.h"

namespace vz {

// ---- large integers: a signed 64-bit value as a low unsigned and a high
// signed 32-bit half; all arithmetic wraps modulo 2^64 ------------------------
inline long long lrge_join(DWORD low, LONG high) noexcept {
    return static_cast<long long>((static_cast<unsigned long long>(static_cast<ULONG>(high)) << 32) |
                                  low);
}
inline void lrge_split(long long v, DWORD *low, LONG *high) noexcept {
    unsigned long long u = static_cast<unsigned long long>(v);
    *low = static_cast<DWORD>(u & 0xFFFFFFFFu);
    *high = static_cast<LONG>(static_cast<ULONG>(u >> 32));
}
inline long long lrge_add(long long a, long long b) noexcept {
    return static_cast<long long>(static_cast<unsigned long long>(a) +
                                  static_cast<unsigned long long>(b));
}
inline long long lrge_sub(long long a, long long b) noexcept {
    return static_cast<long long>(static_cast<unsigned long long>(a) -
                                  static_cast<unsigned long long>(b));
}
// True with *out when the value fits a signed 32-bit integer.
bool lrge_fits32(DWORD low, LONG high, LONG *out) noexcept;

// Text forms. kDecimalBytes holds any 64-bit value in decimal with its
// terminator; kSizeTextBytes any size text.
constexpr size_t kDecimalBytes = 21;
constexpr size_t kSizeTextBytes = 24;
// The value in decimal ("%I64d") into out (kDecimalBytes); the length.
size_t format_decimal(long long v, char *out) noexcept;
// The size text ("%I64d B ", "%I64d KB" ... "%I64d TB") into out
// (kSizeTextBytes).
void format_size(long long v, char *out) noexcept;

// ---- paths of the walk and the file check: 260-byte buffers ------------------
constexpr size_t kPathBytes = MAX_PATH;
// dir + a backslash (when dir is empty or does not end in one) + name into
// out (kPathBytes); false when it does not fit.
bool join_file_path(const char *dir, const char *name, LeadByteTest lead, char *out) noexcept;

// The directory walk: every file below dir (hidden and system files too).
// progress, when given, is called every 256 files with the counts so far.
using WalkProgress = void (*)(void *ctx, DWORD files, unsigned long long bytes);
struct WalkResult {
    DWORD error = 0;                // 0, or the error that ended the walk
    DWORD files = 0;
    unsigned long long bytes = 0;
};
WalkResult walk_directory(const char *dir, WalkProgress progress, void *ctx) noexcept;

} // namespace vz
