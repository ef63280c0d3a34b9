#include "varuzav/copy_engine.h"
#include <string>
#include <vector>
#include "varuzav/copy_progress.h"
#include "w32/handles.h"
#include "w32/text.h"

namespace vz {

namespace {

// The form of a path the wide file functions take at any length: an absolute
// path of MAX_PATH or more gets the \\?\ prefix (\\?\UNC\ for a share).
std::wstring long_form(const std::wstring &p) {
    if (p.size() < MAX_PATH - 12 || p.compare(0, 4, L"\\\\?\\") == 0) return p;
    if (p.size() > 2 && p[0] == L'\\' && p[1] == L'\\') return L"\\\\?\\UNC\\" + p.substr(2);
    if (p.size() > 2 && p[1] == L':') return L"\\\\?\\" + p;
    return p;       // relative: left to the plain form (and its limit)
}

// The root as the walk uses it: made absolute (so the long form applies),
// with a trailing backslash when not empty.
std::wstring root_of(const char *path) {
    std::wstring w = to_wide(path);
    if (!w.empty()) {
        DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
        if (n) {
            std::vector<wchar_t> full(n + 1);
            DWORD got = GetFullPathNameW(w.c_str(), n + 1, full.data(), nullptr);
            if (got && got <= n) w.assign(full.data(), got);
        }
        if (w.back() != L'\\' && w.back() != L'/') w += L'\\';
    }
    return w;
}

bool is_dot_name(const wchar_t *n) {
    return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
}

struct Frame {
    FindHandle find;
    WIN32_FIND_DATAW data;
    bool pending;           // data holds an entry not yet handled
    size_t src_len, dst_len;
};

class TreeCopy {
public:
    TreeCopy(const char *source, const char *destination, DWORD total, void *user,
             CopyProgressFn progress, CopyFileFn file, CopyErrorFn error, const volatile LONG *stop)
        : src_(root_of(source)), dst_(root_of(destination)), root_len_(dst_.size()), user_(user),
          on_file_(file), on_error_(error), stop_(stop) {
        progress_.total = total;
        routine_ = {&progress_, user, progress, stop};
    }

    DWORD run() {
        std::vector<Frame> stack;
        DWORD e = open_dir(stack);
        if (e) return e;
        while (!stack.empty()) {
            if (stopped()) return ERROR_CANCELLED;
            Frame &f = stack.back();
            if (!f.pending) {
                if (!FindNextFileW(f.find.get(), &f.data)) {
                    DWORD end = GetLastError();
                    if (end != ERROR_NO_MORE_FILES) return end;
                    stack.pop_back();
                    continue;
                }
            }
            f.pending = false;
            if (is_dot_name(f.data.cFileName) && (f.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                continue;
            src_.resize(f.src_len);
            dst_.resize(f.dst_len);
            src_ += f.data.cFileName;
            dst_ += f.data.cFileName;
            if (f.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (!CreateDirectoryW(long_form(dst_).c_str(), nullptr)) {
                    DWORD err = GetLastError();
                    if (err != ERROR_ALREADY_EXISTS) return fail(kCopyErrorDirectory, err);
                }
                src_ += L'\\';
                dst_ += L'\\';
                e = open_dir(stack);
                if (e) return e;
            } else {
                uint64_t size = (static_cast<uint64_t>(f.data.nFileSizeHigh) << 32) | f.data.nFileSizeLow;
                e = copy_file(size);
                if (e) return e;
            }
        }
        return 0;
    }

private:
    bool stopped() const { return stop_ && *stop_ != 0; }

    std::string relative() const {
        return to_narrow(dst_.c_str() + (root_len_ <= dst_.size() ? root_len_ : dst_.size()));
    }

    DWORD fail(int kind, DWORD err) {
        if (stopped()) return ERROR_CANCELLED;
        if (user_ && on_error_) on_error_(user_, kind, relative().c_str(), err);
        return err;
    }

    // Starts the search of the directory the source buffer names.
    DWORD open_dir(std::vector<Frame> &stack) {
        stack.emplace_back();
        Frame &f = stack.back();
        f.src_len = src_.size();
        f.dst_len = dst_.size();
        f.find.reset(FindFirstFileW(long_form(src_ + L"*").c_str(), &f.data));
        if (!f.find) {
            DWORD err = GetLastError();
            stack.pop_back();
            return err ? err : ERROR_PATH_NOT_FOUND;
        }
        f.pending = true;
        return 0;
    }

    DWORD copy_file(uint64_t size) {
        if (user_ && on_file_) on_file_(user_, relative().c_str());
        progress_.start_file();
        BOOL cancel = FALSE;
        if (!CopyFileExW(long_form(src_).c_str(), long_form(dst_).c_str(), copy_progress_routine,
                         &routine_, &cancel, 0))
            return fail(kCopyErrorFile, GetLastError());
        // Where the system reported less than the whole file (or nothing at
        // all), the rest is counted now.
        if (progress_.counted_current < size) {
            LARGE_INTEGER n;
            n.QuadPart = static_cast<LONGLONG>(size);
            copy_progress_routine(n, n, n, n, 1, CALLBACK_CHUNK_FINISHED, nullptr, nullptr, &routine_);
        }
        return 0;
    }

    std::wstring src_, dst_;
    size_t root_len_;
    void *user_;
    CopyFileFn on_file_;
    CopyErrorFn on_error_;
    const volatile LONG *stop_;
    CopyProgress progress_;
    CopyRoutineData routine_{};
};

} // namespace

DWORD CALLBACK copy_progress_routine(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER,
                                     LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
    auto *d = static_cast<CopyRoutineData *>(data);
    if (!d || !d->progress) return PROGRESS_CONTINUE;
    int percent = d->progress->advance(transferred.QuadPart > 0 ? static_cast<uint64_t>(transferred.QuadPart) : 0);
    if (d->user && d->callback) d->callback(d->user, percent);
    return d->stop && *d->stop ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

DWORD copy_tree(const char *source, const char *destination, DWORD total, void *user,
                CopyProgressFn progress, CopyFileFn file, CopyErrorFn error,
                const volatile LONG *stop) {
    if (!source || !destination) return ERROR_INVALID_PARAMETER;
    try {
        TreeCopy copy(source, destination, total, user, progress, file, error, stop);
        return copy.run();
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace vz
