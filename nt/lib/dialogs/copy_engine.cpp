#include "dialogs/copy_engine.h"
#include <string>
#include <vector>
#include "dialogs/copy_progress.h"
#include "walks/tree_links.h"
#include "w32/handles.h"
#include "w32/text.h"

namespace vz {

namespace {

// The root as the walk uses it: made absolute (so the long form applies),
// with a trailing backslash when not empty. Empty when it does not fit the
// system's limit (the caller has checked the text's own length).
bool root_of(const std::wstring &path, std::wstring *out) {
    std::wstring w = path;
    if (!w.empty()) {
        DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
        if (n > kLongPathChars) return false;
        if (n) {
            std::vector<wchar_t> full(n + 1);
            DWORD got = GetFullPathNameW(w.c_str(), n + 1, full.data(), nullptr);
            if (got && got <= n) w.assign(full.data(), got);
        }
        if (w.back() != L'\\' && w.back() != L'/') w += L'\\';
        if (!long_form_fits(w, 1)) return false;
    }
    *out = std::move(w);
    return true;
}

bool is_dot_name(const wchar_t *n) {
    return n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0));
}

std::wstring without_trailing_separator(const std::wstring &p) {
    std::wstring s = p;
    if (s.size() > 1 && s.back() == L'\\' && !(s.size() == 3 && s[1] == L':')) s.pop_back();
    return s;
}

struct Frame {
    FindHandle find;
    WIN32_FIND_DATAW data;
    bool pending;           // data holds an entry not yet handled
    bool fresh;             // the destination folder was made by this copy
    size_t src_len, dst_len;
};

class TreeCopy {
public:
    TreeCopy(DWORD total, void *user, CopyProgressFn progress, CopyFileFn file, CopyErrorFn error,
             const volatile LONG *stop)
        : user_(user), on_file_(file), on_error_(error), stop_(stop) {
        progress_.total = total;
        routine_ = {&progress_, user, progress, stop};
    }

    DWORD run(const char *source, const char *destination) {
        DWORD e = prepare(source, destination);
        if (e) return e;
        std::vector<Frame> stack;
        e = open_dir(stack, false);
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
            bool fresh = f.fresh;
            src_.resize(f.src_len);
            dst_.resize(f.dst_len);
            src_ += f.data.cFileName;
            dst_ += f.data.cFileName;
            if (!long_form_fits(src_, 2) || !long_form_fits(dst_, 2))
                return fail(kCopyErrorTooLong, kCopyTooLongCode);
            EntryKind kind = entry_kind(f.data.dwFileAttributes, f.data.dwReserved0);
            if (kind == EntryKind::link) return fail(kCopyErrorLink, kCopyLinkCode);
            if (kind == EntryKind::directory) {
                bool made = true;
                if (!CreateDirectoryW(long_form(dst_).c_str(), nullptr)) {
                    DWORD err = GetLastError();
                    if (err != ERROR_ALREADY_EXISTS) return fail(kCopyErrorDirectory, err);
                    made = false;
                    if (destination_is_link()) return fail(kCopyErrorLink, kCopyLinkCode);
                }
                src_ += L'\\';
                dst_ += L'\\';
                e = open_dir(stack, made);
                if (e) return e;
            } else {
                // In a folder this copy made, nothing was there to check.
                if (!fresh && destination_is_link()) return fail(kCopyErrorLink, kCopyLinkCode);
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

    // Both roots within the system's limit, the destination neither the
    // source nor inside it nor a link; the destination's anchor for the
    // checks of what already exists there.
    DWORD prepare(const char *source, const char *destination) {
        std::wstring s = to_wide(source), d = to_wide(destination);
        if (!long_form_fits(s, 2) || !long_form_fits(d, 2) || !root_of(s, &src_) ||
            !root_of(d, &dst_))
            return fail(kCopyErrorTooLong, kCopyTooLongCode);
        root_len_ = dst_.size();
        if (src_.empty() || dst_.empty()) return 0;     // nothing to search: the search says so
        std::wstring src_root = without_trailing_separator(src_);
        std::wstring dst_root = without_trailing_separator(dst_);
        ResolvedPath rs = resolve_path(src_root), rd = resolve_path(dst_root);
        if ((!rs.full.empty() && same_or_below(rd.full, rs.full)) ||
            (!rs.final.empty() && same_or_below(rd.final, rs.final)))
            return fail(kCopyErrorInsideSource, kCopyInsideSourceCode);
        if (is_link_path(dst_root)) return fail(kCopyErrorLink, kCopyLinkCode);
        anchor_.set(dst_root);
        return 0;
    }

    // The existing destination entry dst_ is a link (or leads out of the
    // destination); nothing there is no link.
    bool destination_is_link() const {
        return anchor_.is_link(dst_, dst_.substr(root_len_));
    }

    // Starts the search of the directory the source buffer names.
    DWORD open_dir(std::vector<Frame> &stack, bool fresh) {
        if (!long_form_fits(src_, 1)) return fail(kCopyErrorTooLong, kCopyTooLongCode);
        stack.emplace_back();
        Frame &f = stack.back();
        f.data = {};                    // a reparse tag is only written where there is one
        f.fresh = fresh;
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
    size_t root_len_ = 0;
    void *user_;
    CopyFileFn on_file_;
    CopyErrorFn on_error_;
    const volatile LONG *stop_;
    WalkAnchor anchor_;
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
        TreeCopy copy(total, user, progress, file, error, stop);
        return copy.run(source, destination);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace vz
