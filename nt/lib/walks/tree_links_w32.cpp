// The calls behind the walks' link decisions: opening an entry without
// following it, its final path, and the root a walk is anchored to.
#include "walks/tree_links.h"
#include <vector>

namespace vz {

namespace {

// The final path of h in the given volume form (raw, as the system gives it).
std::wstring final_path_raw(HANDLE h, DWORD form) {
    std::vector<wchar_t> buf(MAX_PATH);
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), form);
        if (n == 0) return std::wstring();
        if (n < buf.size()) return std::wstring(buf.data(), n);
        if (n > kLongPathChars + 1) return std::wstring();
        buf.resize(n + 1);
    }
    return std::wstring();
}

std::wstring folded(std::wstring p) {
    p = normal_path(p);
    fold_path_case(p);
    return p;
}

} // namespace

void fold_path_case(std::wstring &path) {
    if (!path.empty()) ::CharUpperBuffW(&path[0], static_cast<DWORD>(path.size()));
}

FileHandle open_no_follow(const std::wstring &path, DWORD access, DWORD *error) {
    FileHandle h(::CreateFileW(long_form(path).c_str(), access,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (error) *error = h ? 0 : ::GetLastError();
    return h;
}

bool is_link_path(const std::wstring &path, DWORD *error) {
    if (error) *error = 0;
    DWORD attributes = ::GetFileAttributesW(long_form(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (error) *error = ::GetLastError();
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // The tag, from the object itself; a handle that does not show the
    // reparse point followed it, and the attributes hold.
    FileHandle h = open_no_follow(path, FILE_READ_ATTRIBUTES, nullptr);
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (h && ::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return entry_kind(tag.FileAttributes, tag.ReparseTag) == EntryKind::link;
    return true;
}

std::wstring handle_final_path(HANDLE h) {
    std::wstring p = final_path_raw(h, VOLUME_NAME_NONE);
    return p.empty() ? p : folded(p);
}

ResolvedPath resolve_path(const std::wstring &path) {
    ResolvedPath r;
    if (path.empty() || !long_form_fits(path)) return r;
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0 || n > kLongPathChars) return r;
    std::vector<wchar_t> buf(n + 1);
    DWORD got = ::GetFullPathNameW(path.c_str(), n + 1, buf.data(), nullptr);
    if (got == 0 || got > n) return r;
    std::wstring full = normal_path(std::wstring(buf.data(), got));
    // The nearest folder that exists, opened following links: where the
    // path really leads.
    std::wstring head = full, rest;
    // A share's root (\\srv\share) is as far up as the search goes.
    size_t share_end = 1;
    if (full.compare(0, 2, L"\\\\") == 0) {
        size_t srv = full.find(L'\\', 2);
        share_end = srv == std::wstring::npos ? full.size() : full.find(L'\\', srv + 1);
        if (share_end == std::wstring::npos) share_end = full.size();
    }
    for (;;) {
        FileHandle h(::CreateFileW(long_form(head).c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (h) {
            std::wstring f = final_path_raw(h.get(), VOLUME_NAME_DOS);
            if (!f.empty()) r.final = folded(f + rest);
            break;
        }
        if (head.size() <= 3 && head.size() >= 2 && head[1] == L':') break;     // a drive's root
        size_t cut = head.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut < share_end) break;
        rest.insert(0, head.substr(cut));
        head.erase(cut);
        if (head.size() == 2 && head[1] == L':') head += L'\\';
    }
    r.full = full;
    fold_path_case(r.full);
    if (r.final.empty()) r.final = r.full;
    return r;
}

bool WalkAnchor::set(const std::wstring &root) {
    root_final_.clear();
    FileHandle h(::CreateFileW(long_form(root).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return false;
    root_final_ = handle_final_path(h.get());
    return !root_final_.empty();
}

bool WalkAnchor::elsewhere(HANDLE h, const std::wstring &relative) const {
    if (root_final_.empty()) return false;
    std::wstring f = handle_final_path(h);
    if (f.empty()) return false;
    std::wstring expected = root_final_;
    if (!relative.empty()) {
        if (expected.back() != L'\\') expected += L'\\';
        expected += relative;
    }
    return f != folded(expected);
}

bool WalkAnchor::contains(HANDLE h) const {
    if (root_final_.empty()) return false;
    std::wstring f = handle_final_path(h);
    return !f.empty() && same_or_below(f, root_final_);
}

bool WalkAnchor::is_link(const std::wstring &path, const std::wstring &relative,
                        DWORD *error) const {
    FileHandle h = open_no_follow(path, FILE_READ_ATTRIBUTES, error);
    if (!h) return false;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        entry_kind(tag.FileAttributes, tag.ReparseTag) == EntryKind::link)
        return true;
    return elsewhere(h.get(), relative);
}

} // namespace vz
