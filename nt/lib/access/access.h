// Access control on files, directory trees and registry keys: the trustee
// of a group name and the two steps of the tree walk.
#pragma once
#include <windows.h>
#include <aclapi.h>
#include "ntutil/security.h"

namespace vz {

// A group as a trustee: always by SID (the identity layer resolves names;
// "Power Users" and "EVERYONE", in any letter case, are the well-known
// SIDs).
struct GroupTrustee {
    TRUSTEE_A trustee = {};
    BYTE sid[NT_SID_MAX_BYTES] = {};
    bool everyone = false;
};

// Applies one explicit entry for the trustee to old_acl (null: an empty
// list) into *out (a LocalAlloc'd list owned by the caller): 0 or the error.
DWORD apply_entry(ACL *old_acl, const GroupTrustee &t, ACCESS_MODE mode, DWORD rights,
                  DWORD inheritance, ACL **out);

// Resolves the group name: 0, or the lookup's error (1332 for an unknown
// name, 87 for a null or empty one).
DWORD make_group_trustee(const char *group, GroupTrustee *out);

// One object of a walk (a file or directory, dir + "\" + name, or dir alone
// when name is null; "." names dir itself). attributes: the object's file
// attributes when the caller knows them, else INVALID_FILE_ATTRIBUTES.
// 0 or an error code (111 for a path over 258 characters).
DWORD varuzav_process_acl(const char *dir, const char *name, const GroupTrustee *trustee,
                          int revoke_only, DWORD attributes = INVALID_FILE_ATTRIBUTES);
// A file, or a directory and everything below it. nested 0 for the object
// the caller named.
DWORD varuzav_process_directory(const char *dir, const char *name, int nested,
                                const GroupTrustee *trustee, int revoke_only);

// Joins dir and name (a backslash between unless dir ends in one) into out
// of size bytes; false when it does not fit in limit characters.
bool join_object_path(const char *dir, const char *name, char *out, size_t size,
                      size_t limit) noexcept;

// Removes a trailing backslash from the path of a walk, but for a drive's
// root ("C:\\", which without it would name the drive's current directory).
// Returns the new length; *drive_root tells whether the path is one.
size_t trim_walk_path(char *path, bool *drive_root) noexcept;

// Clears INHERITED_ACE on every ACE of acl; or_flags are added to each.
void set_ace_flags(ACL *acl, BYTE clear, BYTE add) noexcept;

} // namespace vz
