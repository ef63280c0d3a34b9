// The decisions of the install record and of the tree removal, as pure
// logic (no platform calls): what a record line may name, whether a path
// lies below a folder, which account SIDs an install can have made, and
// what the removal does with an entry of a tree.
#pragma once
#include <string>
#include <vector>

namespace zcsteps {

// One line of the record: its kind and its fields (the value split at tabs).
struct RecordLine {
    std::string kind;
    std::vector<std::string> fields;
    const std::string &field(size_t i) const;      // "" past the end
};
RecordLine parse_record_line(const std::string &text);
std::string format_record_line(const std::string &kind, const std::vector<std::string> &fields);

// The name of a target's record key: the target's full path, lower-cased,
// with its separators as '/' (a key name holds no backslash). Empty when
// the path cannot name a key (empty, over 200 characters, or a character
// below 0x20).
std::string record_key_name(const std::string &target);

// True when path lies strictly below folder: the same letters (ignoring
// case) up to a separator, no "." or ".." step after it. The extended
// prefix "\\?\" of either is ignored, so final paths of handles compare
// with the paths they were opened by.
bool path_below(const std::string &path, const std::string &folder);
// The same path, ignoring case and the extended prefix.
bool same_path(const std::string &a, const std::string &b);

// A SID (its text form) that an install can have created: an account of
// this machine or of a domain (S-1-5-21-x-y-z-RID, RID 1000 or above). Every
// well-known SID (Everyone, SYSTEM, the BUILTIN aliases, a domain's built-in
// accounts and groups such as Administrator or Domain Admins) is refused.
bool created_account_sid(const std::string &sid);

// A service's command line (as the service manager keeps it, quoted or
// not) is the program rel below target.
bool image_path_is(const std::string &image, const std::string &target, const std::string &rel);

// A shortcut line: a ".lnk" file directly in one of the recorded start-menu
// folders. A folder line: one of them or a folder above one, below the
// start menu's programs folder.
bool shortcut_allowed(const std::string &link, const std::vector<std::string> &menu_folders);
bool folder_allowed(const std::string &folder, const std::vector<std::string> &menu_folders,
                    const std::string &programs);

// What the removal does with an entry of a tree, from its attributes: a
// link (FILE_ATTRIBUTE_REPARSE_POINT, 0x400) is a leaf whatever else it
// says; a folder is entered; anything else is a leaf.
enum class TreeEntry { Leaf, Folder };
TreeEntry tree_entry(unsigned long attributes);

// The test hook's stop point: "N" (a positive number) from the text of
// ZCSETUP_TEST_STOP_AT, 0 when the text is not one.
unsigned long stop_point(const char *text);

} // namespace zcsteps
