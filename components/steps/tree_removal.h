// Removal of what an install made on disk, never through a link: every
// entry is opened without following its last link, and deleted only when
// the final path of what was opened still lies below the folder given
// (itself a final path, from final_path).
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace zcsteps {

// What the removal answers for an entry whose final path is outside.
constexpr DWORD kOutsideTarget = 4395;        // ERROR_REPARSE_POINT_ENCOUNTERED

// The final path of path, links followed ("" when it cannot be opened).
std::string final_path(const std::string &path);
// The final path of the folder that holds path ("C:\" for "C:\x").
std::string parent_final_path(const std::string &path);
// Deletes path itself: a file, an empty folder or a link (never what a link
// points to). 0, the system's error (ERROR_FILE_NOT_FOUND when it is
// absent), or kOutsideTarget.
DWORD delete_entry(const std::string &path, const std::string &below);
// The tree at path, path included; links are leaves. The paths left (with
// their reasons) are added to *left when given; the answer is their count.
int remove_tree(const std::string &path, const std::string &below, std::vector<std::string> *left = nullptr);
// A working tree of this program (below a folder it made): removed the
// same way, below its parent.
void remove_tree(const std::string &path);

} // namespace zcsteps
