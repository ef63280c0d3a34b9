// Group membership: adding and removing a user, and the membership test.
#include <cstring>
#include <cwchar>
#include "accounts/accounts.h"

using namespace vz;

namespace {

DWORD change_membership(const char *domain, const char *user, const char *group,
                        bool add) noexcept {
    AccountLookup found;
    if (DWORD rc = lookup_user(domain, user, found)) return rc;
    const DirectoryApi &api = directory_api();
    WideArg wide_group(group);
    if (wide_group.status()) return wide_group.status();
    DWORD rc;
    if (varuzav_in_domain(found.domain) == 1) {
        // The account lives in a real domain: its controller holds the group.
        DirNetBuffer dc;
        if (DWORD e = domain_controller(domain, kTraceMembership, dc)) return e;
        WideArg wide_user(user);
        if (wide_user.status()) return wide_user.status();
        const wchar_t *server = static_cast<const wchar_t *>(dc.get());
        rc = add ? api.net_group_add_user(server, wide_group.get(), wide_user.get())
                 : api.net_group_del_user(server, wide_group.get(), wide_user.get());
    } else {
        rc = add ? api.net_local_group_add_member(nullptr, wide_group.get(), found.sid)
                 : api.net_local_group_del_member(nullptr, wide_group.get(), found.sid);
    }
    if (add && (rc == NERR_UserInGroup || rc == ERROR_MEMBER_IN_ALIAS)) rc = 0;
    return rc;
}

bool same_text_nocase(const wchar_t *a, const wchar_t *b) noexcept {
    return a && b && ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

// Domain side: the user's group-membership record holds DOMAIN\group.
DWORD member_by_record(const char *domain, const char *qualified_user, const char *group,
                       bool &member) noexcept {
    char wanted[kQualifiedNameBytes];
    if (DWORD rc = format_qualified_name(domain, group, wanted, sizeof wanted)) return rc;
    WideArg wide_wanted(wanted);
    if (wide_wanted.status()) return wide_wanted.status();
    nt_user_groups *record = nullptr;
    if (nt_get_user_groups(qualified_user, &record) != 0 || !record) {
        DWORD e = ::GetLastError();
        return e ? e : ERROR_NO_SUCH_USER;
    }
    for (int i = 0; i < record->count && !member; ++i)
        member = same_text_nocase(record->group_names[i], wide_wanted.get());
    nt_free_user_groups(record);
    return 0;
}

// This machine: the local group's member list, batch by batch, each scanned
// from its last entry to its first.
DWORD member_by_list(const char *qualified_user, const char *group, bool &member) noexcept {
    AccountLookup found;
    if (DWORD rc = lookup_account(qualified_user, found)) return rc;
    WideArg wide_group(group);
    if (wide_group.status()) return wide_group.status();
    const DirectoryApi &api = directory_api();
    DWORD_PTR resume = 0;
    DWORD scanned = 0, total = 0;
    MemberRequest request;
    for (;;) {
        DirNetBuffer batch;
        DWORD read = 0;
        DWORD rc = api.net_local_group_get_members(nullptr, wide_group.get(), 0, batch.put(),
                                                   request.bytes(), &read, &total, &resume);
        if (rc == NERR_BufTooSmall) {
            if (!request.grow(total)) return rc;
            continue;
        }
        if (rc != NERR_Success && rc != ERROR_MORE_DATA) return rc;
        auto *entries = static_cast<const LOCALGROUP_MEMBERS_INFO_0 *>(batch.get());
        if (!entries) read = 0;
        for (DWORD i = read; i-- > 0;) {
            if (entries[i].lgrmi0_sid && ::IsValidSid(entries[i].lgrmi0_sid) &&
                ::EqualSid(entries[i].lgrmi0_sid, found.sid)) {
                member = true;
                return 0;
            }
        }
        scanned += read;
        // The list is complete, or a batch brought nothing new.
        if (rc == NERR_Success || read == 0 || scanned >= total) return 0;
        request.restart();
    }
}

} // namespace

extern "C" DWORD varuzav_add_user_to_group(const char *domain, const char *user,
                                           const char *group) {
    try {
        return change_membership(domain, user, group, true);
    } catch (...) {
        return kNoWorkingBuffer;
    }
}

extern "C" DWORD varuzav_remove_user_from_group(const char *domain, const char *user,
                                                const char *group) {
    try {
        return change_membership(domain, user, group, false);
    } catch (...) {
        return kNoWorkingBuffer;
    }
}

extern "C" int varuzav_is_user_in_group(const char *domain, const char *user, const char *group,
                                        int *status) {
    DWORD rc;
    bool member = false;
    try {
        char qualified[kQualifiedNameBytes];
        rc = qualified_account_name(domain, user, qualified);
        if (!rc)
            rc = on_domain_side(domain) ? member_by_record(domain, qualified, group, member)
                                        : member_by_list(qualified, group, member);
    } catch (...) {
        rc = kNoWorkingBuffer;
    }
    if (status) *status = static_cast<int>(rc);
    return rc == 0 && member ? 1 : 0;
}
