// The recursive directory copy: every directory of the source tree is made
// at the destination before its contents, every file copied over whatever is
// there; the first failure ends the copy. Paths up to the system's limit
// (the long-path form is used where the plain one does not reach); a longer
// one is refused. The copy never goes through a link: a link in the source,
// or an existing folder or file of the destination that is a link, stops it;
// so does a destination that is the source or lies inside it.
#pragma once
#include <windows.h>
#include <cstdint>

namespace vz {

// The callbacks, all optional and called only with user data:
//   progress(user, percent), file(user, destination path relative to the
//   destination root), error(user, kind 0 directory / 1 file, that path,
//   Win32 error).
using CopyProgressFn = void (*)(void *user, int percent);
using CopyFileFn = void (*)(void *user, const char *relative_path);
using CopyErrorFn = void (*)(void *user, int kind, const char *relative_path, DWORD code);

constexpr int kCopyErrorDirectory = 0;     // a folder could not be made
constexpr int kCopyErrorFile = 1;          // a file could not be copied
constexpr int kCopyErrorLink = 2;          // a link where the copy would go through it
constexpr int kCopyErrorInsideSource = 3;  // the destination is the source or inside it
constexpr int kCopyErrorTooLong = 4;       // a path past the system's limit

// The codes of the kinds 2 to 4.
constexpr DWORD kCopyLinkCode = 4395;                 // ERROR_REPARSE_POINT_ENCOUNTERED
constexpr DWORD kCopyInsideSourceCode = ERROR_BAD_PATHNAME;
constexpr DWORD kCopyTooLongCode = ERROR_FILENAME_EXCED_RANGE;

// Copies source to destination. 0 on success; the error that stopped it
// (a failed search of a directory is returned without an error callback;
// the kinds 2 to 4 carry the path relative to the destination root, empty
// for a root);
// ERROR_CANCELLED when *stop became non-zero (checked between entries and
// by the system's progress routine), without an error callback.
DWORD copy_tree(const char *source, const char *destination, DWORD total, void *user,
                CopyProgressFn progress, CopyFileFn file, CopyErrorFn error,
                const volatile LONG *stop = nullptr);

// The system's progress routine of one file copy, for a context whose data
// is a CopyRoutineData (exposed so tests can call it as the system would).
struct CopyProgress;
struct CopyRoutineData {
    CopyProgress *progress;
    void *user;
    CopyProgressFn callback;
    const volatile LONG *stop;
};
DWORD CALLBACK copy_progress_routine(LARGE_INTEGER total_size, LARGE_INTEGER transferred,
                                     LARGE_INTEGER stream_size, LARGE_INTEGER stream_transferred,
                                     DWORD stream_number, DWORD reason, HANDLE source,
                                     HANDLE destination, LPVOID data);

} // namespace vz
