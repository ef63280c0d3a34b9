// Full control for a group over a file or a whole directory tree: the
// trustee, the walk (varuzav_process_directory) and the DACL of one object
// (varuzav_process_acl). The walk never goes through a link: a link met in
// the tree is left as it is (not entered, its target's DACL untouched), and
// a root that is a link is refused.
#include "access/access.h"
#include "walks/tree_links.h"
#include "w32/text.h"
#include "frame/trace.h"
#include "ntutilx/directory_api.h"
#include "w32/handles.h"
#include <cstring>
#include <vector>

namespace {

constexpr int kLineGetFileSecurity = 5286;
constexpr int kLineSetFileSecurity = 5405;
constexpr int kLineProcessAcl = 5414;
constexpr int kLineGetFileAttributes = 5462;
constexpr int kLineProcessAclOfFile = 5483;
constexpr int kLineFindFirstFile = 5491;
constexpr int kLineFindNextFile = 5527;
constexpr int kLineGroupAccess = 5587;

constexpr DWORD kFileAll = 0x1F01FF;              // FILE_ALL_ACCESS
constexpr DWORD kFileReadExecute = 0x1200A9;      // FILE_GENERIC_READ | FILE_GENERIC_EXECUTE
constexpr size_t kPathBytes = 260;
constexpr size_t kObjectPathLimit = 258;          // a directory and an entry name
constexpr size_t kSearchDirLimit = 257;           // a directory to be searched
constexpr DWORD kLinkRefused = 4395;              // ERROR_REPARSE_POINT_ENCOUNTERED

void trace_arg(const char *call, const char *arg, int line, DWORD status) {
    vz::trace_failure_arg(vz::Unit::varuzav, call, arg, line, status, true);
}

// The new DACLs of the last child objects, by kind: files of one directory
// mostly carry the same DACL, so the entries are worked out once.
enum ChildKind { kChildDir = 0, kChildFile = 1, kChildFileEveryone = 2, kKinds = 3 };
struct AclCache {
    std::vector<BYTE> old_acl[kKinds];
    std::vector<BYTE> new_acl[kKinds];
};

// The root of a walk: entries are checked against where they should be.
struct WalkRoot {
    vz::WalkAnchor anchor;
    size_t prefix = 0;              // characters of an entry's path before its relative part
};

// An entry of the walk (its path) that its listing shows as a plain file or
// folder, but that opened without following leads elsewhere.
bool leads_elsewhere(const WalkRoot *root, const char *path) {
    if (!root || !root->anchor.ready()) return false;
    size_t n = std::strlen(path);
    if (n <= root->prefix) return false;
    return root->anchor.is_link(vz::to_wide(path), vz::to_wide(path + root->prefix));
}

bool same_acl(const std::vector<BYTE> &stored, const ACL *acl) {
    return !stored.empty() && stored.size() == acl->AclSize &&
           std::memcmp(stored.data(), acl, acl->AclSize) == 0;
}

// old + revoke (+ set) entries for the trustee into *out (LocalAlloc'd).
DWORD apply_entries(ACL *old_acl, const vz::GroupTrustee &t, DWORD revoke_rights,
                    DWORD revoke_inherit, DWORD set_rights, DWORD set_inherit, bool revoke_only,
                    vz::LocalMem *out) {
    vz::LocalMem mid;
    DWORD rc = vz::apply_entry(old_acl, t, REVOKE_ACCESS, revoke_rights, revoke_inherit,
                               reinterpret_cast<ACL **>(mid.put()));
    if (rc != ERROR_SUCCESS) return rc;
    if (revoke_only) {
        *out = std::move(mid);
        return 0;
    }
    return vz::apply_entry(static_cast<ACL *>(mid.get()), t, SET_ACCESS, set_rights, set_inherit,
                           reinterpret_cast<ACL **>(out->put()));
}

DWORD process_acl(const char *dir, const char *name, const vz::GroupTrustee *t, int revoke_only,
                  DWORD attributes, AclCache *cache) {
    if (!t) return 0;
    if (!dir) return ERROR_INVALID_PARAMETER;
    char path[kPathBytes];
    if (!vz::join_object_path(dir, name, path, sizeof path, kObjectPathLimit))
        return ERROR_BUFFER_OVERFLOW;
    bool root = !name || std::strcmp(name, ".") == 0;
    auto fail = [&](DWORD e) {
        trace_arg("varuzav_process_acl", path, kLineProcessAcl, e);
        return e;
    };
    if (attributes == INVALID_FILE_ATTRIBUTES) attributes = ::GetFileAttributesA(path);
    bool is_dir = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);

    // The descriptor's DACL part: a first try in a block that holds most,
    // then one of the size the system asks for.
    std::vector<BYTE> sd(1024);
    DWORD needed = 0;
    if (!::GetFileSecurityA(path, DACL_SECURITY_INFORMATION, sd.data(),
                            static_cast<DWORD>(sd.size()), &needed)) {
        DWORD e = ::GetLastError();
        if (e != ERROR_INSUFFICIENT_BUFFER || needed == 0) return fail(e);
        sd.assign(needed, 0);
        if (!::GetFileSecurityA(path, DACL_SECURITY_INFORMATION, sd.data(), needed, &needed)) {
            e = ::GetLastError();
            trace_arg("GetFileSecurity", path, kLineGetFileSecurity, e);
            return fail(e);
        }
    }
    BOOL present = FALSE, defaulted = FALSE;
    ACL *old_acl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd.data(), &present, &old_acl, &defaulted))
        return fail(::GetLastError());
    if (!present || !old_acl) return 0;     // no DACL (a volume without security)

    bool everyone_row = !is_dir && !root && t->everyone;
    DWORD set_rights = everyone_row ? kFileReadExecute : kFileAll;
    DWORD inherit = is_dir ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    int kind = is_dir ? kChildDir : (everyone_row ? kChildFileEveryone : kChildFile);

    vz::LocalMem fresh;
    ACL *new_acl = nullptr;
    bool cached = cache && !root && !revoke_only && same_acl(cache->old_acl[kind], old_acl);
    if (cached) {
        new_acl = reinterpret_cast<ACL *>(cache->new_acl[kind].data());
    } else {
        DWORD rc = apply_entries(old_acl, *t, kFileAll, inherit, set_rights, inherit,
                                 revoke_only != 0, &fresh);
        if (rc != 0) return fail(rc);
        new_acl = static_cast<ACL *>(fresh.get());
        if (root) vz::set_ace_flags(new_acl, INHERITED_ACE, 0);
        if (cache && !root && !revoke_only) {
            const BYTE *o = reinterpret_cast<const BYTE *>(old_acl);
            const BYTE *n = reinterpret_cast<const BYTE *>(new_acl);
            cache->old_acl[kind].assign(o, o + old_acl->AclSize);
            cache->new_acl[kind].assign(n, n + new_acl->AclSize);
        }
    }

    SECURITY_DESCRIPTOR abs_sd;
    const SECURITY_DESCRIPTOR_CONTROL mask =
        SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED;
    SECURITY_DESCRIPTOR_CONTROL bits =
        root ? (SE_DACL_AUTO_INHERIT_REQ | SE_DACL_PROTECTED) : SE_DACL_AUTO_INHERIT_REQ;
    if (!::InitializeSecurityDescriptor(&abs_sd, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&abs_sd, TRUE, new_acl, FALSE) ||
        !::SetSecurityDescriptorControl(&abs_sd, mask, bits))
        return fail(::GetLastError());
    if (!::SetFileSecurityA(path, DACL_SECURITY_INFORMATION, &abs_sd)) {
        DWORD e = ::GetLastError();
        trace_arg("SetFileSecurity", path, kLineSetFileSecurity, e);
        return fail(e);
    }
    return 0;
}

DWORD process_directory(const char *dir, const char *name, int nested,
                        const vz::GroupTrustee *t, int revoke_only, AclCache *cache,
                        const WalkRoot *root) {
    if (!dir) return ERROR_INVALID_PARAMETER;
    if (std::strlen(dir) > kSearchDirLimit) return ERROR_BUFFER_OVERFLOW;
    char path[kPathBytes];
    if (!vz::join_object_path(dir, name, path, sizeof path, kObjectPathLimit))
        return ERROR_BUFFER_OVERFLOW;
    bool drive_root = false;
    size_t len = vz::trim_walk_path(path, &drive_root);

    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD e = ::GetLastError();
        trace_arg("GetFileAttributes", path, kLineGetFileAttributes, e);
        return e;
    }
    // The object the caller named: refused when it is a link itself (links
    // above it are the caller's choice).
    if (!nested && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        vz::is_link_path(vz::to_wide(path)))
        return kLinkRefused;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DWORD rc = process_acl(path, nullptr, t, revoke_only, attributes, cache);
        if (rc) trace_arg("varuzav_process_acl", path, kLineProcessAclOfFile, rc);
        return rc;
    }
    WalkRoot own_root;
    if (!nested && own_root.anchor.set(vz::to_wide(path))) {
        own_root.prefix = drive_root ? len : len + 1;
        root = &own_root;
    }
    if (len > kSearchDirLimit) return ERROR_BUFFER_OVERFLOW;
    char pattern[kPathBytes];
    std::memcpy(pattern, path, len);
    if (drive_root)
        std::memcpy(pattern + len, "*", 2);
    else
        std::memcpy(pattern + len, "\\*", 3);
    WIN32_FIND_DATAA fd;
    fd.dwReserved0 = 0;             // a reparse tag is only written where there is one
    vz::FindHandle find(::FindFirstFileExA(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) {
        DWORD e = ::GetLastError();
        trace_arg("FindFirstFile", pattern, kLineFindFirstFile, e);
        return e;
    }
    DWORD kept = 0;
    char child[kPathBytes];
    auto keep = [&](DWORD rc) {
        if (rc && !kept) kept = rc;
    };
    do {
        const char *entry = fd.cFileName;
        bool is_dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (std::strcmp(entry, ".") == 0) {
            if (!nested) keep(process_acl(path, ".", t, revoke_only, fd.dwFileAttributes, cache));
        } else if (std::strcmp(entry, "..") == 0) {
            // the parent is not part of the walk
        } else if (vz::entry_kind(fd.dwFileAttributes, fd.dwReserved0) == vz::EntryKind::link) {
            // a link is a leaf of its own: neither it nor what it points at changes
        } else if (!vz::join_object_path(path, entry, child, sizeof child, kObjectPathLimit)) {
            keep(ERROR_BUFFER_OVERFLOW);
        } else if (leads_elsewhere(root, child)) {
            // listed as a plain entry, but opened it is somewhere else
        } else if (is_dir) {
            keep(process_acl(path, entry, t, revoke_only, fd.dwFileAttributes, cache));
            keep(process_directory(path, entry, 1, t, revoke_only, cache, root));
        } else {
            keep(process_acl(path, entry, t, revoke_only, fd.dwFileAttributes, cache));
        }
    } while (::FindNextFileA(find.get(), &fd));
    DWORD end = ::GetLastError();
    if (end != ERROR_NO_MORE_FILES) {
        vz::trace_failure(vz::Unit::varuzav, "FindNextFile", kLineFindNextFile, end, true);
        return end;
    }
    return kept;
}

} // namespace

namespace vz {

bool join_object_path(const char *dir, const char *name, char *out, size_t size,
                      size_t limit) noexcept {
    size_t dl = std::strlen(dir);
    size_t nl = name ? std::strlen(name) : 0;
    bool sep = name && !(dl > 0 && dir[dl - 1] == '\\');
    size_t total = dl + (sep ? 1 : 0) + nl;
    if (total > limit || total + 1 > size) return false;
    std::memcpy(out, dir, dl);
    size_t p = dl;
    if (sep) out[p++] = '\\';
    if (nl) std::memcpy(out + p, name, nl);
    out[total] = 0;
    return true;
}

DWORD apply_entry(ACL *old_acl, const GroupTrustee &t, ACCESS_MODE mode, DWORD rights,
                  DWORD inheritance, ACL **out) {
    EXPLICIT_ACCESS_A e = {};
    e.grfAccessPermissions = rights;
    e.grfAccessMode = mode;
    e.grfInheritance = inheritance;
    e.Trustee = t.trustee;
    return ::SetEntriesInAclA(1, &e, old_acl, out);
}

size_t trim_walk_path(char *path, bool *drive_root) noexcept {
    size_t len = std::strlen(path);
    *drive_root = len == 3 && path[1] == ':' && path[2] == '\\';
    if (len > 0 && path[len - 1] == '\\' && !*drive_root) path[--len] = 0;
    return len;
}

void set_ace_flags(ACL *acl, BYTE clear, BYTE add) noexcept {
    if (!acl) return;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER *ace = nullptr;
        if (!::GetAce(acl, i, reinterpret_cast<void **>(&ace)) || !ace) continue;
        ace->AceFlags = static_cast<BYTE>((ace->AceFlags & ~clear) | add);
    }
}

DWORD make_group_trustee(const char *group, GroupTrustee *out) {
    if (!group || !group[0] || !out) return ERROR_INVALID_PARAMETER;
    *out = GroupTrustee{};
    PSID sid = nullptr;
    TRUSTEE_TYPE type = TRUSTEE_IS_GROUP;
    if (lstrcmpiA(group, "Power Users") == 0) {
        sid = nt_well_known_sid(NT_WKS_POWER_USERS);
        type = TRUSTEE_IS_ALIAS;
    } else if (lstrcmpiA(group, "EVERYONE") == 0) {
        sid = nt_well_known_sid(NT_WKS_EVERYONE);
        type = TRUSTEE_IS_WELL_KNOWN_GROUP;
        out->everyone = true;
    } else {
        const char *product = nt_product_group_name();
        if (product[0] && lstrcmpiA(group, product) == 0) sid = nt_product_group_sid();
        if (!sid) {
            char domain[256];
            DWORD sid_len = sizeof out->sid, dom_len = sizeof domain;
            SID_NAME_USE use = SidTypeUnknown;
            if (!directory_api().lookup_account_name_a(nullptr, group, out->sid, &sid_len,
                                                       domain, &dom_len, &use))
                return ::GetLastError() ? ::GetLastError() : ERROR_NONE_MAPPED;
            if (use == SidTypeAlias || use == SidTypeWellKnownGroup) type = TRUSTEE_IS_ALIAS;
        }
    }
    if (sid) {
        if (!::IsValidSid(sid) || !::CopySid(sizeof out->sid, out->sid, sid))
            return ERROR_INVALID_SID;
    }
    if (!::IsValidSid(out->sid)) return ERROR_INVALID_SID;
    out->trustee.pMultipleTrustee = nullptr;
    out->trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    out->trustee.TrusteeForm = TRUSTEE_IS_SID;
    out->trustee.TrusteeType = type;
    out->trustee.ptstrName = reinterpret_cast<char *>(out->sid);
    return 0;
}

DWORD varuzav_process_acl(const char *dir, const char *name, const GroupTrustee *trustee,
                          int revoke_only, DWORD attributes) {
    try {
        return process_acl(dir, name, trustee, revoke_only, attributes, nullptr);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD varuzav_process_directory(const char *dir, const char *name, int nested,
                                const GroupTrustee *trustee, int revoke_only) {
    try {
        AclCache cache;
        return process_directory(dir, name, nested, trustee, revoke_only, &cache, nullptr);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

} // namespace vz

extern "C" DWORD varuzav_group_access(const char *path, const char *group) {
    if (!path || !group) return ERROR_INVALID_PARAMETER;
    try {
        vz::GroupTrustee t;
        DWORD rc = vz::make_group_trustee(group, &t);
        if (rc) return rc;
        rc = vz::varuzav_process_directory(path, nullptr, 0, &t, 0);
        if (rc) trace_arg("varuzav_process_directory", path, kLineGroupAccess, rc);
        return rc;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
