// The simulated account database behind simacct::Install.
#include "sim_accounts.h"
#include <winnetwk.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>

namespace simacct {
namespace {

// Replaces the account, group, rights and universal-name entries of the directory table with
// versions that work in memory. Install keeps the table it finds, points the globals here at the
// test's Directory and Db, and activates its own table; the destructor reverses this. Created
// accounts go into the Directory, so name lookups over the same data see them at once, while local
// group members and rights live in Db. The functions record their calls for the tests to read and
// return errors injected through Db. Because the globals are shared, one Install may be live at a
// time.
sim::Directory *g_dir = nullptr;
Db *g_db = nullptr;
vz::DirectoryApi g_below;                // the table this database was laid over

constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000034L);

// Applied to both sides of a comparison, or to a map key, this makes account and group names match
// without regard to case.
std::wstring upper(const std::wstring &s) {
    std::wstring u = s;
    for (auto &c : u) c = static_cast<wchar_t>(std::towupper(c));
    return u;
}
// Used for log text only. Characters outside ASCII become a question mark, so two different names
// can look alike in the log.
std::string narrow(const std::wstring &w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c < 128 ? c : '?');
    return s;
}
// Constructing a wstring from a null pointer is undefined, and the records may carry null strings;
// they are stored as empty.
std::wstring w(const wchar_t *s) { return s ? s : L""; }
std::wstring host() {
    wchar_t buf[64];
    DWORD n = 64;
    GetComputerNameW(buf, &n);
    return buf;
}

// The database a server holds: null is this machine; the primary controller
// holds the primary domain. Empty name: no such server.
struct Home {
    std::wstring domain;
    sim::Sid sid;
};
// A controller that matches by name leads to the primary domain. The callers test for an empty
// domain and return RPC_S_SERVER_UNAVAILABLE.
Home home_of(const wchar_t *server) {
    if (!server || !*server) return {host(), g_dir->account_sid};
    for (const auto &p : g_dir->pdcs)
        if (upper(p.second.name) == upper(server)) return {g_dir->primary_name, g_dir->primary_sid};
    return {};
}

// Users, groups and aliases share one set of names, so callers check the type themselves. The
// pointer is good until an account is added or erased.
sim::Account *find(const Home &h, const std::wstring &name) {
    for (auto &a : g_dir->accounts)
        if (upper(a.domain) == upper(h.domain) && upper(a.name) == upper(name)) return &a;
    return nullptr;
}
// Runs on across tests and is not reset by Install, so a created account never gets the RID of an
// earlier one.
DWORD next_rid = 5000;
// Does not look for duplicates; callers use find first. The reference points into the vector, so
// it must be used before the next account is added.
sim::Account &create(const Home &h, const std::wstring &name, SID_NAME_USE use) {
    sim::Account a;
    a.domain = h.domain;
    a.name = name;
    a.sid = sim::append_rid(h.sid, next_rid++);
    a.use = use;
    g_dir->accounts.push_back(a);
    return g_dir->accounts.back();
}
// The type has to match too, so deleting a user by the name of a group removes nothing. The loop
// returns right after the erase because the iterator is then invalid.
bool erase(const Home &h, const std::wstring &name, SID_NAME_USE use) {
    auto &v = g_dir->accounts;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (upper(it->domain) == upper(h.domain) && upper(it->name) == upper(name) && it->use == use) {
            v.erase(it);
            return true;
        }
    return false;
}

void log(const std::string &line) { g_db->log.push_back(line); }

// ---- users ------------------------------------------------------------------

DWORD s_user_add(const wchar_t *server, DWORD level, BYTE *record, DWORD *) {
    auto *u = reinterpret_cast<USER_INFO_2 *>(record);
    log("NetUserAdd(" + narrow(w(server)) + "," + narrow(w(u->usri2_name)) + ")");
    Home h = home_of(server);
    if (h.domain.empty()) return RPC_S_SERVER_UNAVAILABLE;
    if (level != 2) return ERROR_INVALID_LEVEL;
    // Filled in before the injected error and the duplicate check, so a test can inspect the
    // record of a refused request as well.
    auto &r = g_db->last_user;
    r.name = w(u->usri2_name);
    r.password = w(u->usri2_password);
    r.comment = w(u->usri2_comment);
    r.full_name = w(u->usri2_full_name);
    r.logon_server = w(u->usri2_logon_server);
    r.home_dir = w(u->usri2_home_dir);
    r.script_path = w(u->usri2_script_path);
    r.priv = u->usri2_priv;
    r.flags = u->usri2_flags;
    r.acct_expires = u->usri2_acct_expires;
    r.max_storage = u->usri2_max_storage;
    r.country = u->usri2_country_code;
    r.code_page = u->usri2_code_page;
    if (g_db->user_add_error) return g_db->user_add_error;
    // A name held by a user gives NERR_UserExists, one held by any kind of group
    // ERROR_ALIAS_EXISTS; callers have to expect both.
    if (sim::Account *a = find(h, r.name)) return a->use == SidTypeUser ? NERR_UserExists : ERROR_ALIAS_EXISTS;
    create(h, r.name, SidTypeUser);
    return 0;
}
DWORD s_user_del(const wchar_t *server, const wchar_t *user) {
    log("NetUserDel(" + narrow(w(server)) + "," + narrow(w(user)) + ")");
    Home h = home_of(server);
    if (h.domain.empty()) return RPC_S_SERVER_UNAVAILABLE;
    return erase(h, w(user), SidTypeUser) ? 0 : NERR_UserNotFound;
}

// ---- global groups --------------------------------------------------------------

DWORD s_group_add(const wchar_t *server, DWORD, BYTE *record, DWORD *) {
    auto *g = reinterpret_cast<GROUP_INFO_1 *>(record);
    log("NetGroupAdd(" + narrow(w(server)) + "," + narrow(w(g->grpi1_name)) + ")");
    Home h = home_of(server);
    if (h.domain.empty()) return RPC_S_SERVER_UNAVAILABLE;
    g_db->last_group_comment = w(g->grpi1_comment);
    // Any account of that name blocks the group, whatever its type, and the answer is the same.
    if (find(h, w(g->grpi1_name))) return NERR_GroupExists;
    create(h, w(g->grpi1_name), SidTypeGroup).comment = w(g->grpi1_comment);
    return 0;
}
DWORD s_group_del(const wchar_t *server, const wchar_t *group) {
    log("NetGroupDel(" + narrow(w(server)) + "," + narrow(w(group)) + ")");
    Home h = home_of(server);
    if (h.domain.empty()) return RPC_S_SERVER_UNAVAILABLE;
    return erase(h, w(group), SidTypeGroup) ? 0 : NERR_GroupNotFound;
}
// Global membership is kept on the user, as a list of group names, and not in Db::members. Group
// and user are looked up on the same server, the group first, so a missing group is reported
// before a missing user.
DWORD s_group_user(const wchar_t *server, const wchar_t *group, const wchar_t *user, bool add) {
    log(std::string(add ? "NetGroupAddUser(" : "NetGroupDelUser(") + narrow(w(server)) + "," +
        narrow(w(group)) + "," + narrow(w(user)) + ")");
    Home h = home_of(server);
    if (h.domain.empty()) return RPC_S_SERVER_UNAVAILABLE;
    sim::Account *g = find(h, w(group));
    if (!g || g->use != SidTypeGroup) return NERR_GroupNotFound;
    sim::Account *u = find(h, w(user));
    if (!u || u->use != SidTypeUser) return NERR_UserNotFound;
    auto &v = u->global_groups;
    auto it = std::find_if(v.begin(), v.end(), [&](const std::wstring &n) { return upper(n) == upper(g->name); });
    if (add) {
        if (it != v.end()) return NERR_UserInGroup;
        v.push_back(g->name);
    } else {
        if (it == v.end()) return NERR_UserNotInGroup;
        v.erase(it);
    }
    return 0;
}
DWORD s_group_add_user(const wchar_t *s, const wchar_t *g, const wchar_t *u) { return s_group_user(s, g, u, true); }
DWORD s_group_del_user(const wchar_t *s, const wchar_t *g, const wchar_t *u) { return s_group_user(s, g, u, false); }

// ---- local groups -----------------------------------------------------------------

DWORD s_local_add(const wchar_t *server, DWORD, BYTE *record, DWORD *) {
    auto *g = reinterpret_cast<LOCALGROUP_INFO_1 *>(record);
    log("NetLocalGroupAdd(" + narrow(w(server)) + "," + narrow(w(g->lgrpi1_name)) + ")");
    Home h = home_of(server);
    if (h.domain.empty()) return RPC_S_SERVER_UNAVAILABLE;
    g_db->last_group_comment = w(g->lgrpi1_comment);
    // An existing local group and any other account of that name give different errors.
    if (sim::Account *a = find(h, w(g->lgrpi1_name)))
        return a->use == SidTypeAlias ? ERROR_ALIAS_EXISTS : NERR_GroupExists;
    create(h, w(g->lgrpi1_name), SidTypeAlias).comment = w(g->lgrpi1_comment);
    // The index operator is used for its side effect: it creates an empty member list. Without it
    // members_of would report the new group as missing.
    g_db->members[upper(w(g->lgrpi1_name))];
    return 0;
}
DWORD s_local_del(const wchar_t *server, const wchar_t *group) {
    log("NetLocalGroupDel(" + narrow(w(server)) + "," + narrow(w(group)) + ")");
    Home h = home_of(server);
    if (h.domain.empty()) return RPC_S_SERVER_UNAVAILABLE;
    // The account goes first; if there is none, the member list is left alone. Dropping the list
    // afterwards keeps old members out of a later group with the same name.
    if (!erase(h, w(group), SidTypeAlias)) return ERROR_NO_SUCH_ALIAS;
    g_db->members.erase(upper(w(group)));
    return 0;
}
// Null means there is no such local group, while an empty list is a group without members. The key
// is in upper case, as local_group in the fixture stores it.
std::vector<sim::Sid> *members_of(const wchar_t *group) {
    auto it = g_db->members.find(upper(w(group)));
    return it == g_db->members.end() ? nullptr : &it->second;
}
DWORD s_local_member(const wchar_t *server, const wchar_t *group, PSID sid, bool add) {
    log(std::string(add ? "NetLocalGroupAddMember(" : "NetLocalGroupDelMember(") +
        narrow(w(server)) + "," + narrow(w(group)) + "," + sim::text(sid) + ")");
    auto *m = members_of(group);
    if (!m) return ERROR_NO_SUCH_ALIAS;
    // Members are compared by SID value and not by pointer, so the caller's own copy of a SID
    // matches the stored one.
    auto it = std::find_if(m->begin(), m->end(), [&](const sim::Sid &s) { return EqualSid(sim::ptr(s), sid); });
    if (add) {
        if (it != m->end()) return ERROR_MEMBER_IN_ALIAS;
        m->push_back(sim::from_psid(sid));
    } else {
        if (it == m->end()) return ERROR_MEMBER_NOT_IN_ALIAS;
        m->erase(it);
    }
    return 0;
}
DWORD s_local_add_member(const wchar_t *s, const wchar_t *g, PSID m) { return s_local_member(s, g, m, true); }
DWORD s_local_del_member(const wchar_t *s, const wchar_t *g, PSID m) { return s_local_member(s, g, m, false); }

// Level 0: one SID pointer per entry, the SIDs behind the array.
DWORD s_local_members(const wchar_t *server, const wchar_t *group, DWORD level, BYTE **out,
                      DWORD pref, DWORD *read, DWORD *total, DWORD_PTR *resume) {
    *out = nullptr;
    *read = 0;
    *total = 0;
    // Recorded before any check, so refused requests appear too; the tests follow the growth of
    // the request size through this list.
    g_db->member_requests.push_back(pref);
    log("NetLocalGroupGetMembers(" + narrow(w(server)) + "," + narrow(w(group)) + "," +
        std::to_string(pref) + "," + std::to_string(*resume) + ")");
    auto *m = members_of(group);
    if (!m) return ERROR_NO_SUCH_ALIAS;
    if (level != 0) return ERROR_INVALID_LEVEL;
    // The resume value is the index of the next member, 0 at the start. It is written back only on
    // success, so a retry after a refusal continues at the same place.
    size_t start = *resume;
    *total = static_cast<DWORD>(m->size());
    // Covers an empty group and a finished list: success with no entries. It comes before the size
    // checks, so an empty list never asks for a larger request.
    if (start >= m->size()) return 0;
    // The total has already been set, which lets the caller size its next request from a refused
    // one.
    if (pref < g_db->members_min_request) return NERR_BufTooSmall;
    size_t fit = 0, used = 0;
    for (size_t i = start; i < m->size(); ++i) {
        // Each entry is charged its pointer and its SID. With 8 and 28 bytes, 29 entries use 1044
        // of 1056, and a thirtieth would need 1080.
        size_t need = sizeof(PSID) + (*m)[i].size();
        if (used + need > pref) break;
        used += need;
        ++fit;
    }
    // Not even one entry fits. Success with nothing read would leave the caller repeating the same
    // request without progress.
    if (!fit) return NERR_BufTooSmall;
    size_t head = fit * sizeof(LOCALGROUP_MEMBERS_INFO_0);
    void *p = nullptr;
    // The real call hands out memory of this kind, so the caller can release it with
    // NetApiBufferFree. One block holds the pointers and the SIDs; used already includes the
    // pointers, so the size is an upper bound.
    NetApiBufferAllocate(static_cast<DWORD>(head + used), &p);
    auto *arr = static_cast<LOCALGROUP_MEMBERS_INFO_0 *>(p);
    BYTE *at = static_cast<BYTE *>(p) + head;
    for (size_t i = 0; i < fit; ++i) {
        const sim::Sid &s = (*m)[start + i];
        std::memcpy(at, s.data(), s.size());
        arr[i].lgrmi0_sid = at;
        at += s.size();
    }
    *out = static_cast<BYTE *>(p);
    *read = static_cast<DWORD>(fit);
    *resume = start + fit;
    // ERROR_MORE_DATA comes with valid entries: the caller has to use and free this batch before
    // asking for the next.
    return start + fit < m->size() ? ERROR_MORE_DATA : 0;
}

// ---- rights --------------------------------------------------------------------------

bool rights_access(ACCESS_MASK a) { return a == POLICY_ALL_ACCESS || a == 0x20801; }

// Only the two access masks used for rights are recorded and can be made to fail. Other opens go
// straight to the table below, which also supplies the handle when a rights open is let through.
NTSTATUS s_open(const LSA_UNICODE_STRING *system, ACCESS_MASK access, LSA_HANDLE *out) {
    if (rights_access(access)) {
        g_db->policy_access.push_back(access);
        if (g_db->open_rights_status) {
            *out = nullptr;
            return g_db->open_rights_status;
        }
    }
    return g_below.lsa_open_policy(system, access, out);
}
// Creates an empty entry for an unknown SID. The enumeration uses find instead, so that asking
// does not change the map.
std::vector<std::wstring> &rights_of(PSID sid) { return g_db->rights[sim::text(sid)]; }
NTSTATUS s_add_rights(LSA_HANDLE, PSID sid, LSA_UNICODE_STRING *rights, ULONG count) {
    log("LsaAddAccountRights(" + sim::text(sid) + ")");
    if (g_db->add_rights_status) return g_db->add_rights_status;
    auto &v = rights_of(sid);
    for (ULONG i = 0; i < count; ++i) {
        // Length counts bytes and the text need not be terminated, so a Length of 38 gives 19
        // characters.
        std::wstring r(rights[i].Buffer, rights[i].Length / sizeof(wchar_t));
        if (std::find(v.begin(), v.end(), r) == v.end()) v.push_back(r);
    }
    return 0;
}
NTSTATUS s_remove_rights(LSA_HANDLE, PSID sid, BOOLEAN all, LSA_UNICODE_STRING *rights, ULONG count) {
    log("LsaRemoveAccountRights(" + sim::text(sid) + "," + (all ? "all" : "some") + ")");
    if (g_db->remove_rights_status) return g_db->remove_rights_status;
    auto &v = rights_of(sid);
    if (all) v.clear();
    for (ULONG i = 0; i < count; ++i) {
        std::wstring r(rights[i].Buffer, rights[i].Length / sizeof(wchar_t));
        v.erase(std::remove(v.begin(), v.end(), r), v.end());
    }
    // An account whose last right is gone loses its entry, also when there was nothing to remove.
    // The reference v is dead after this.
    if (v.empty()) g_db->rights.erase(sim::text(sid));
    return 0;
}
NTSTATUS s_enum_rights(LSA_HANDLE, PSID sid, LSA_UNICODE_STRING **out, ULONG *count) {
    *out = nullptr;
    *count = 0;
    log("LsaEnumerateAccountRights(" + sim::text(sid) + ")");
    if (g_db->enumerate_rights_status) return g_db->enumerate_rights_status;
    auto it = g_db->rights.find(sim::text(sid));
    // An account without rights is reported as not found, not as success with a count of 0;
    // callers convert this to ERROR_FILE_NOT_FOUND.
    if (it == g_db->rights.end() || it->second.empty()) return kNotFound;
    const auto &v = it->second;
    // The array and the text behind it share one allocation, so a single free releases both.
    size_t head = v.size() * sizeof(LSA_UNICODE_STRING), text = 0;
    for (const auto &r : v) text += r.size() * sizeof(wchar_t);   // no terminators
    auto *p = static_cast<BYTE *>(std::malloc(head + text));     // freed by free_lsa
    auto *arr = reinterpret_cast<LSA_UNICODE_STRING *>(p);
    BYTE *at = p + head;
    for (size_t i = 0; i < v.size(); ++i) {
        std::memcpy(at, v[i].data(), v[i].size() * sizeof(wchar_t));
        arr[i].Buffer = reinterpret_cast<wchar_t *>(at);
        // Both lengths are in bytes. As no terminator follows, a reader that ignores Length would
        // run on into the next right.
        arr[i].Length = arr[i].MaximumLength = static_cast<USHORT>(v[i].size() * sizeof(wchar_t));
        at += v[i].size() * sizeof(wchar_t);
    }
    *out = arr;
    *count = static_cast<ULONG>(v.size());
    return 0;
}

// ---- universal names -------------------------------------------------------------------

DWORD s_universal(const char *path, DWORD level, void *buffer, DWORD *size) {
    log(std::string("WNetGetUniversalName(") + path + ")");
    if (level != UNIVERSAL_NAME_INFO_LEVEL) return ERROR_INVALID_LEVEL;
    std::string p = path;
    // The drive is the first two characters, such as Z:, and what follows is appended to the share
    // unchanged.
    auto it = g_db->drives.find(p.substr(0, 2));
    if (it == g_db->drives.end()) return ERROR_NOT_CONNECTED;
    std::string unc = it->second + p.substr(2);
    DWORD need = static_cast<DWORD>(sizeof(UNIVERSAL_NAME_INFOA) + unc.size() + 1);
    // Nothing is written to a buffer that is too small; the caller gets the full size needed, with
    // structure and terminator, and can try again.
    if (*size < need) {
        *size = need;
        return ERROR_MORE_DATA;
    }
    auto *info = static_cast<UNIVERSAL_NAME_INFOA *>(buffer);
    char *text = static_cast<char *>(buffer) + sizeof(UNIVERSAL_NAME_INFOA);
    std::memcpy(text, unc.c_str(), unc.size() + 1);
    // The pointer leads into the caller's own buffer, just behind the structure, so the name lasts
    // as long as that buffer.
    info->lpUniversalName = text;
    return 0;
}

} // namespace

// Matches the start of a line, so a short prefix covers several calls and a longer one can single
// out a server and group.
size_t Db::count(const std::string &prefix) const {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string &l) {
        return l.compare(0, prefix.size(), prefix) == 0;
    }));
}

Install::Install(sim::Directory &dir, Db &db) : previous_(vz::directory_api()) {
    g_dir = &dir;
    g_db = &db;
    // Must be set before the new table is active, because s_open calls through it.
    g_below = previous_;
    // Starting from a copy keeps the entries not replaced below as they were. The fixture
    // therefore installs this after the simulated directory, which then stays in effect
    // underneath.
    vz::DirectoryApi api = previous_;
    api.lsa_open_policy = s_open;
    api.net_user_add = s_user_add;
    api.net_user_del = s_user_del;
    api.net_group_add = s_group_add;
    api.net_group_del = s_group_del;
    api.net_group_add_user = s_group_add_user;
    api.net_group_del_user = s_group_del_user;
    api.net_local_group_add = s_local_add;
    api.net_local_group_del = s_local_del;
    api.net_local_group_add_member = s_local_add_member;
    api.net_local_group_del_member = s_local_del_member;
    api.net_local_group_get_members = s_local_members;
    api.lsa_add_account_rights = s_add_rights;
    api.lsa_remove_account_rights = s_remove_rights;
    api.lsa_enumerate_account_rights = s_enum_rights;
    api.get_universal_name = s_universal;
    vz::set_directory_api(&api);
}

Install::~Install() {
    // The old table returns before the globals are cleared, so no function here can be reached
    // through the table with a null directory.
    vz::set_directory_api(&previous_);
    g_dir = nullptr;
    g_db = nullptr;
}

} // namespace simacct
