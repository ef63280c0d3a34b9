// Links met by the tree walks (the copy, the access walk, the size walk).
// A link is a leaf: no walk enters it, copies into it or changes what it
// points at. Anyone who can write into a tree can plant one, so an
// administrator's walk must not follow it out of the tree.
//
// The decisions are pure logic: what a listed entry is, and whether the
// final path of an opened entry is where the walk expected it (a platform
// whose "open the link itself" still follows the link shows a link only
// there). The calls that produce their inputs are below them.
#pragma once
#include <windows.h>
#include <string>
#include "w32/handles.h"

namespace vz {

// ---- pure logic ----------------------------------------------------------------

enum class EntryKind { file, directory, link };

// What a directory entry is, from its attributes and (when they carry
// FILE_ATTRIBUTE_REPARSE_POINT) its reparse tag. A reparse point whose tag
// makes the name stand for another object (symbolic links, junctions and
// every other name-surrogate tag), or whose tag is not known (0), is a link;
// one of the other tags (deduplicated or cloud files, for example) is the
// object itself and keeps its kind.
EntryKind entry_kind(DWORD attributes, DWORD reparse_tag) noexcept;

// A path as the comparisons below take it: the \\?\ and \??\ prefixes
// removed (\\?\UNC\ back to \\), '/' as '\', repeated separators as one
// (but for the two of a share's start), no trailing separator but after a
// drive (C:\). Case is the caller's (fold_path_case).
std::wstring normal_path(const std::wstring &path);

// inner is outer or lies below it (both normal_path forms, same case fold).
bool same_or_below(const std::wstring &inner, const std::wstring &outer) noexcept;

// The most characters a path may hold in the form the system takes (the
// long form's prefix included): the system counts a path's bytes in 16 bits.
constexpr size_t kLongPathChars = 32766;

// The form of a path the wide file functions take at any length: an
// absolute path of MAX_PATH or more gets the \\?\ prefix (\\?\UNC\ for a
// share); a relative one is left as it is.
std::wstring long_form(const std::wstring &path);

// True when path, in its long form and with extra characters appended,
// stays within kLongPathChars.
bool long_form_fits(const std::wstring &path, size_t extra = 0) noexcept;

// ---- the platform's side ---------------------------------------------------------

// Upper-cases path in place the way the file system compares names.
void fold_path_case(std::wstring &path);

// The normal, case-folded full path of path (GetFullPathName), and where it
// really is when it exists: the final path of its nearest existing folder
// (links resolved) followed by the rest. Empty when path cannot be resolved.
struct ResolvedPath {
    std::wstring full;
    std::wstring final;
};
ResolvedPath resolve_path(const std::wstring &path);

// Opens path without following a link at its end (FILE_FLAG_OPEN_REPARSE_POINT,
// folders too). An invalid handle and the error on failure.
FileHandle open_no_follow(const std::wstring &path, DWORD access, DWORD *error);

// The object at path is a link by its own attributes (which GetFileAttributes
// reads without following): a reparse point, unless its tag shows it is not
// a name surrogate. False too when there is nothing (*error: why).
bool is_link_path(const std::wstring &path, DWORD *error = nullptr);

// The volume-relative final path of an open handle (VOLUME_NAME_NONE),
// normal and case-folded; empty when the platform cannot tell.
std::wstring handle_final_path(HANDLE h);

// The root of a walk and the test of its entries: an entry the walk reaches
// as root + relative is a link when its listing says so, or when, opened
// without following, it turns out to be somewhere else than below the root.
class WalkAnchor {
public:
    // Takes the root's final path (links above the root are the caller's
    // choice and are resolved). False when it cannot be had: then entries
    // are judged by their listing alone.
    bool set(const std::wstring &root);
    bool ready() const noexcept { return !root_final_.empty(); }
    // True when the opened entry root + relative is not where it should be.
    bool elsewhere(HANDLE h, const std::wstring &relative) const;
    // The open handle's final path is the root or lies below it (for a
    // removal that must stay inside the tree: open the entry without
    // following it, then ask). False when it cannot be told.
    bool contains(HANDLE h) const;
    // Opens path (root + relative) without following it: true when it is a
    // link by its own attributes, or leads elsewhere. False when it is not
    // there, with the open's error in *error.
    bool is_link(const std::wstring &path, const std::wstring &relative,
                 DWORD *error = nullptr) const;

private:
    std::wstring root_final_;
};

} // namespace vz
