// The size of a directory tree: every file below it, hidden and system files
// included, through one path buffer of 260 bytes. A path that would not fit
// ends the walk with 206 (the name is too long) rather than being cut. A
// link is neither entered nor counted: what it points at is not the tree's.
#include "varuzav.h"
#include "sizes/sizes.h"
#include "walks/tree_links.h"
#include "frame/trace.h"
#include "w32/handles.h"
#include <cstring>

namespace vz {
namespace {

constexpr DWORD kProgressEvery = 256;

struct Walk {
    char path[kPathBytes];
    size_t len;          // path[0, len) is the current directory, ending in '\' (or empty)
    WalkResult result;
    WalkProgress progress;
    void *ctx;
};

inline bool is_dot_entry(const char *name) noexcept {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

DWORD walk(Walk &w) noexcept {
    if (w.len + sizeof "*.*" > kPathBytes) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(w.path + w.len, "*.*", sizeof "*.*");
    WIN32_FIND_DATAA entry;
    entry.dwReserved0 = 0;          // a reparse tag is only written where there is one
    FindHandle find(::FindFirstFileA(w.path, &entry));
    if (!find) return ::GetLastError();
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            entry_kind(entry.dwFileAttributes, entry.dwReserved0) == EntryKind::link)
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (is_dot_entry(entry.cFileName)) continue;
            const size_t saved = w.len, n = std::strlen(entry.cFileName);
            if (saved + n + 1 >= kPathBytes) return ERROR_FILENAME_EXCED_RANGE;
            std::memcpy(w.path + saved, entry.cFileName, n);
            w.path[saved + n] = '\\';
            w.len = saved + n + 1;
            DWORD rc = walk(w);
            w.len = saved;
            if (rc != 0) return rc;
        } else {
            w.result.bytes += (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) |
                              entry.nFileSizeLow;
            if ((++w.result.files % kProgressEvery) == 0 && w.progress)
                w.progress(w.ctx, w.result.files, w.result.bytes);
        }
    } while (::FindNextFileA(find.get(), &entry));
    DWORD rc = ::GetLastError();
    return rc == ERROR_NO_MORE_FILES ? 0 : rc;
}

} // namespace

WalkResult walk_directory(const char *dir, WalkProgress progress, void *ctx) noexcept {
    Walk w;
    w.progress = progress;
    w.ctx = ctx;
    if (!dir) {
        w.result.error = ERROR_INVALID_PARAMETER;
        return w.result;
    }
    size_t n = std::strlen(dir);
    bool add_separator = n > 0 && !ends_with_separator(dir, active_lead_byte_test(), false);
    if (n + (add_separator ? 1 : 0) >= kPathBytes) {
        w.result.error = ERROR_FILENAME_EXCED_RANGE;
        return w.result;
    }
    std::memcpy(w.path, dir, n);
    if (add_separator) w.path[n++] = '\\';
    w.path[n] = 0;
    w.len = n;
    w.result.error = walk(w);
    return w.result;
}

} // namespace vz

extern "C" DWORD varuzav_sizedir_recurse(const char *directory) {
    vz::WalkResult r = vz::walk_directory(directory, nullptr, nullptr);
    if (r.error != 0) {
        VZ_TRACE_FAIL_ARG("FindFirstFileA", directory ? directory : "(null)", r.error);
        return VARUZAV_SIZEDIR_FAILED;
    }
    if (r.bytes >= VARUZAV_SIZEDIR_FAILED) return VARUZAV_SIZEDIR_FAILED;
    return static_cast<DWORD>(r.bytes);
}

namespace {
struct Relay {
    varuzav_walk_progress_fn fn;
    void *ctx;
};
void relay_progress(void *p, DWORD files, unsigned long long bytes) {
    Relay *relay = static_cast<Relay *>(p);
    DWORD low;
    LONG high;
    vz::lrge_split(static_cast<long long>(bytes), &low, &high);
    relay->fn(relay->ctx, files, low, high);
}
} // namespace

extern "C" LONG varuzav_sizedir_walk(const char *directory, varuzav_walk_progress_fn progress,
                                     void *ctx, DWORD *files_out, DWORD *low_out,
                                     LONG *high_out) {
    Relay relay{progress, ctx};
    vz::WalkResult r = vz::walk_directory(directory, progress ? relay_progress : nullptr, &relay);
    if (files_out) *files_out = r.files;
    if (low_out && high_out) vz::lrge_split(static_cast<long long>(r.bytes), low_out, high_out);
    return static_cast<LONG>(r.error);
}
