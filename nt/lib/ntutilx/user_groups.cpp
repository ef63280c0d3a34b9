// The group-membership record of a user: global groups in the account
// database's order (domain groups replaced by the local groups they map to),
// then local groups.
#include "ntutilx/identity.h"
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"
#include "w32/handles.h"
#include "w32/netmem.h"
#include "w32/text.h"

namespace vz {
namespace {

constexpr DWORD kMaxPreferredSize = 64u * 1024u * 1024u;

bool is_group_kind(SID_NAME_USE use) noexcept {
    return use == SidTypeGroup || use == SidTypeAlias || use == SidTypeWellKnownGroup;
}

// The build failed with this code (the thread's last error on return).
struct BuildError {
    DWORD code;
};

wchar_t *heap_wide(const std::wstring &text) {
    wchar_t *p = static_cast<wchar_t *>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (!p) throw BuildError{ERROR_NOT_ENOUGH_MEMORY};
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return p;
}

PSID heap_sid(PSID sid) {
    if (!sid || !::IsValidSid(sid)) throw BuildError{ERROR_INVALID_SID};
    DWORD len = ::GetLengthSid(sid);
    PSID p = std::malloc(len);
    if (!p) throw BuildError{ERROR_NOT_ENOUGH_MEMORY};
    if (!::CopySid(len, p, sid)) {
        std::free(p);
        throw BuildError{::GetLastError()};
    }
    return p;
}

// A record under construction; released unless handed to the caller.
struct RecordOwner {
    nt_user_groups *p = nullptr;
    ~RecordOwner() { nt_free_user_groups(p); }
};

// One batch call of the level-0 group enumerations, retried with a doubled
// preferred size while the answer is more-data or buffer-too-small.
template <typename Call>
DirNetBuffer read_all(Call call, DWORD *preferred, DWORD *count) {
    for (;;) {
        DirNetBuffer buf;
        DWORD read = 0, total = 0;
        DWORD rc = call(buf.put(), *preferred, &read, &total);
        if (rc == ERROR_MORE_DATA || rc == NERR_BufTooSmall) {
            if (*preferred >= kMaxPreferredSize) throw BuildError{rc};
            *preferred *= 2;
            continue;
        }
        if (rc != NERR_Success) throw BuildError{rc};
        if ((read || total) && !buf.get()) throw BuildError{NERR_UserNotFound};
        *count = buf.get() ? read : 0;
        return buf;
    }
}

struct Account {
    std::wstring name;     // DOMAIN\name
    BYTE sid[68];
};

// Looks a group up on server; it must be a group, alias or well-known group.
Account lookup_group(const wchar_t *server, const wchar_t *group) {
    Account a = {};
    wchar_t domain[65] = {};
    DWORD sid_len = sizeof a.sid, domain_len = 65;
    SID_NAME_USE use = SidTypeUnknown;
    if (!directory_api().lookup_account_name_w(server, group, a.sid, &sid_len, domain, &domain_len,
                                               &use) ||
        !is_group_kind(use))
        throw BuildError{ERROR_INVALID_GROUPNAME};
    a.name = std::wstring(domain) + L"\\" + group;
    return a;
}

Account lookup_local_sid(PSID sid) {
    Account a = {};
    wchar_t name[257] = {}, domain[65] = {};
    DWORD name_len = 257, domain_len = 65;
    SID_NAME_USE use = SidTypeUnknown;
    if (!directory_api().lookup_account_sid_w(nullptr, sid, name, &name_len, domain, &domain_len,
                                              &use) ||
        !is_group_kind(use))
        throw BuildError{ERROR_INVALID_GROUPNAME};
    a.name = std::wstring(domain) + L"\\" + name;
    std::memcpy(a.sid, sid, ::GetLengthSid(sid));
    return a;
}

bool same_name(const wchar_t *a, const wchar_t *b) noexcept {
    return ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

void build(const char *name, nt_user_groups *record) {
    const DirectoryApi &api = directory_api();
    // 1. The account: a user with a domain part.
    BYTE sid[68] = {};
    char domain[65] = {};
    DWORD sid_size = sizeof sid, domain_size = sizeof domain;
    SID_NAME_USE use = SidTypeUnknown;
    char qualified[kAccountNameBytes] = {};
    if (!nt_lookup_account_name(nullptr, name, sid, &sid_size, domain, &domain_size, &use,
                                qualified, sizeof qualified))
        throw BuildError{ERROR_NONE_MAPPED};
    if (use != SidTypeUser) throw BuildError{ERROR_NO_SUCH_USER};
    PSID domain_sid_raw = nullptr;
    if (nt_sid_domain_part(sid, &domain_sid_raw) != 0 || !domain_sid_raw)
        throw BuildError{ERROR_INVALID_SID};
    HeapMem domain_sid(domain_sid_raw);

    // 2. Names.
    char computer[66] = {};
    DWORD computer_len = sizeof computer;
    if (!::GetComputerNameA(computer, &computer_len)) computer[0] = '\0';
    std::wstring wdomain = to_wide(domain);
    std::wstring wuser = to_wide(bare_account_name(name));
    std::wstring wcomputer = to_wide(computer);
    bool own_machine = same_name(wdomain.c_str(), wcomputer.c_str());

    // 3. The server.
    wchar_t *dc_raw = nullptr;
    if (nt_in_domain() && !nt_is_account_domain_sid(domain_sid.get())) {
        DWORD rc = nt_find_dc(wdomain.c_str(), &dc_raw);
        if (rc != NO_ERROR) throw BuildError{rc};
    }
    NetBuffer dc(dc_raw);
    std::wstring server = dc_raw ? dc_raw : L"";
    auto server_ptr = [&]() { return server.empty() ? nullptr : server.c_str(); };

    // 4. The user's level-3 information.
    ShareConnection share;
    DirNetBuffer info_buf;
    DWORD rc = api.net_user_get_info(server_ptr(), wuser.c_str(), 3, info_buf.put());
    if (server_ptr() && (rc == ERROR_LOGON_FAILURE || rc == RPC_S_SERVER_UNAVAILABLE) &&
        share.connect(server.c_str()) == NO_ERROR)
        rc = api.net_user_get_info(server_ptr(), wuser.c_str(), 3, info_buf.put());
    if (rc == NERR_UserNotFound && !own_machine) {
        share.cancel();
        DirNetBuffer pdc;
        DWORD prc = api.net_get_dc_name(nullptr, wdomain.c_str(), pdc.put());
        if (prc != NERR_Success || !pdc.get()) throw BuildError{NERR_UserNotFound};
        server = static_cast<const wchar_t *>(pdc.get());
        rc = api.net_user_get_info(server_ptr(), wuser.c_str(), 3, info_buf.put());
    }
    if (rc != NERR_Success || !info_buf.get()) throw BuildError{rc ? rc : NERR_UserNotFound};
    const auto *info = static_cast<const USER_INFO_3 *>(info_buf.get());

    // 5. The user, the SID and the primary group.
    record->user_name = heap_wide(wdomain + L"\\" + (info->usri3_name ? info->usri3_name : wuser.c_str()));
    record->user_sid = heap_sid(sid);
    HeapMem primary(nt_sid_append_rid(domain_sid.get(), info->usri3_primary_group_id));
    if (!primary) throw BuildError{ERROR_NOT_ENOUGH_MEMORY};
    PSID mapped = nt_map_domain_group(primary.get());
    if (mapped != primary.get()) primary.reset(heap_sid(mapped));
    record->primary_group_sid = primary.release();

    // 6, 7. Global groups, then local groups.
    DWORD preferred = 1024;
    DWORD global_count = 0, local_count = 0;
    DirNetBuffer globals = read_all(
        [&](BYTE **buf, DWORD pref, DWORD *read, DWORD *total) {
            return api.net_user_get_groups(server_ptr(), wuser.c_str(), 0, buf, pref, read, total);
        },
        &preferred, &global_count);
    DirNetBuffer locals;
    if (!nt_in_domain() || own_machine) {
        locals = read_all(
            [&](BYTE **buf, DWORD pref, DWORD *read, DWORD *total) {
                return api.net_user_get_local_groups(server_ptr(), wuser.c_str(), 0,
                                                     LG_INCLUDE_INDIRECT, buf, pref, read, total);
            },
            &preferred, &local_count);
    }

    // 8, 9. Names and SIDs.
    std::vector<Account> accounts;
    const auto *g = static_cast<const GROUP_USERS_INFO_0 *>(globals.get());
    for (DWORD i = 0; i < global_count; ++i) {
        if (!g[i].grui0_name) throw BuildError{ERROR_INVALID_GROUPNAME};
        Account a = lookup_group(server_ptr(), g[i].grui0_name);
        PSID m = nt_map_domain_group(a.sid);
        if (m && !::EqualSid(m, a.sid)) a = lookup_local_sid(m);
        accounts.push_back(a);
    }
    const auto *l = static_cast<const LOCALGROUP_USERS_INFO_0 *>(locals.get());
    for (DWORD i = 0; i < local_count; ++i) {
        if (!l[i].lgrui0_name) throw BuildError{ERROR_INVALID_GROUPNAME};
        accounts.push_back(lookup_group(server_ptr(), l[i].lgrui0_name));
    }
    if (accounts.empty()) return;
    record->group_names = static_cast<wchar_t **>(std::calloc(accounts.size(), sizeof(wchar_t *)));
    record->group_sids = static_cast<PSID *>(std::calloc(accounts.size(), sizeof(PSID)));
    if (!record->group_names || !record->group_sids) throw BuildError{ERROR_NOT_ENOUGH_MEMORY};
    for (const Account &a : accounts) {
        int i = record->count;
        record->group_names[i] = heap_wide(a.name);
        try {
            record->group_sids[i] = heap_sid(const_cast<BYTE *>(a.sid));
        } catch (...) {
            std::free(record->group_names[i]);
            record->group_names[i] = nullptr;
            throw;
        }
        record->count = i + 1;
    }
    // 10. The share connection and the buffers go with their owners.
}

} // namespace
} // namespace vz

using namespace vz;

extern "C" int nt_get_user_groups(const char *name, nt_user_groups **record_out) {
    if (record_out) *record_out = nullptr;
    if (!name || !record_out) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    DWORD code = ERROR_NOT_ENOUGH_MEMORY;
    try {
        RecordOwner owner;
        owner.p = static_cast<nt_user_groups *>(std::calloc(1, sizeof(nt_user_groups)));
        if (!owner.p) throw BuildError{ERROR_NOT_ENOUGH_MEMORY};
        build(name, owner.p);
        *record_out = owner.p;
        owner.p = nullptr;
        return 0;
    } catch (const BuildError &e) {
        code = e.code;
    } catch (...) {
    }
    ::SetLastError(code);
    return -1;
}

extern "C" int nt_free_user_groups(nt_user_groups *record) {
    if (!record) return 0;
    for (int i = 0; i < record->count; ++i) {
        if (record->group_names) std::free(record->group_names[i]);
        if (record->group_sids) std::free(record->group_sids[i]);
    }
    std::free(record->group_names);
    std::free(record->group_sids);
    std::free(record->user_name);
    std::free(record->user_sid);
    std::free(record->primary_group_sid);
    std::free(record);
    return 0;
}
