// The simulated directory behind sim::Install.
#include "sim_directory.h"
#include <sddl.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

namespace sim {
namespace {

Directory *g_dir = nullptr;

constexpr NTSTATUS kMoreEntries = 0x00000105;
constexpr NTSTATUS kNoMoreEntries = static_cast<NTSTATUS>(0x8000001AL);
constexpr NTSTATUS kNotFound = static_cast<NTSTATUS>(0xC0000034L);

std::wstring upper(const std::wstring &s) {
    std::wstring u = s;
    for (auto &c : u) c = static_cast<wchar_t>(std::towupper(c));
    return u;
}
std::string narrow(const std::wstring &w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c < 128 ? c : '?');
    return s;
}
std::wstring wide(const char *s) {
    std::wstring w;
    for (; s && *s; ++s) w += static_cast<wchar_t>(static_cast<unsigned char>(*s));
    return w;
}
std::wstring w_or_empty(const wchar_t *s) { return s ? s : L""; }

NTSTATUS status_for(DWORD err) {
    switch (err) {
    case 1722: return static_cast<NTSTATUS>(0xC0020017L);   // RPC_NT_SERVER_UNAVAILABLE
    case 5: return static_cast<NTSTATUS>(0xC0000022L);      // STATUS_ACCESS_DENIED
    case 1326: return static_cast<NTSTATUS>(0xC000006DL);   // STATUS_LOGON_FAILURE
    default: return static_cast<NTSTATUS>(0xC0000001L);
    }
}

bool connected_to(const std::wstring &server) {
    std::wstring remote = upper(server + L"\\IPC$");
    for (const auto &c : g_dir->connections)
        if (upper(c) == remote) return true;
    return false;
}

// The error a server answers with now (0 when it answers).
DWORD server_error(const wchar_t *server) {
    if (!server) return 0;
    const Controller *c = g_dir->controller_by_name(server);
    if (!c) return RPC_S_SERVER_UNAVAILABLE;
    if (c->fail_until_share && !connected_to(c->name)) return c->fail_until_share;
    return 0;
}

// ---- memory blocks ----------------------------------------------------------
// LSA answers: one malloc'ed block; network answers: one NetApiBufferAllocate.
struct Block {
    std::vector<BYTE> bytes;
    size_t add(const void *p, size_t n) {
        size_t at = (bytes.size() + 7) & ~size_t(7);
        bytes.resize(at + n);
        if (n) std::memcpy(&bytes[at], p, n);
        return at;
    }
    size_t add_wstr(const std::wstring &s) { return add(s.c_str(), (s.size() + 1) * sizeof(wchar_t)); }
};
void *lsa_copy(const Block &b) {
    void *p = std::malloc(b.bytes.size() ? b.bytes.size() : 1);
    std::memcpy(p, b.bytes.data(), b.bytes.size());
    return p;
}
void *net_copy(const Block &b) {
    void *p = nullptr;
    NetApiBufferAllocate(static_cast<DWORD>(b.bytes.size() ? b.bytes.size() : 1), &p);
    std::memcpy(p, b.bytes.data(), b.bytes.size());
    return p;
}
template <typename T>
T *at(void *base, size_t off) { return reinterpret_cast<T *>(static_cast<BYTE *>(base) + off); }

// ---- LSA ----------------------------------------------------------------------

NTSTATUS s_open(const LSA_UNICODE_STRING *system, ACCESS_MASK, LSA_HANDLE *out) {
    *out = nullptr;
    g_dir->lsa_opens++;
    std::wstring server = system && system->Buffer ? std::wstring(system->Buffer, system->Length / 2) : L"";
    g_dir->log.push_back("LsaOpenPolicy(" + narrow(server) + ")");
    if (server.empty()) {
        if (g_dir->local_open_status) return g_dir->local_open_status;
    } else if (DWORD e = server_error(server.c_str())) {
        return status_for(e);
    }
    *out = new int(1);
    return 0;
}
NTSTATUS s_close(LSA_HANDLE h) {
    delete static_cast<int *>(h);
    return 0;
}
NTSTATUS s_query(LSA_HANDLE, POLICY_INFORMATION_CLASS cls, void **out) {
    *out = nullptr;
    g_dir->log.push_back("LsaQueryInformationPolicy(" + std::to_string(static_cast<int>(cls)) + ")");
    if (g_dir->query_status) return g_dir->query_status;
    bool primary = cls == PolicyPrimaryDomainInformation;
    const std::wstring &name = primary ? g_dir->primary_name : g_dir->account_name;
    const Sid &sid = primary ? g_dir->primary_sid : g_dir->account_sid;
    bool named = primary ? g_dir->primary_named : true;
    Block b;
    POLICY_PRIMARY_DOMAIN_INFO head = {};
    size_t h = b.add(&head, sizeof head);
    size_t n = named ? b.add_wstr(name) : 0;
    size_t s = sid.empty() ? 0 : b.add(sid.data(), sid.size());
    void *p = lsa_copy(b);
    auto *info = at<POLICY_PRIMARY_DOMAIN_INFO>(p, h);
    if (named) {
        info->Name.Buffer = at<wchar_t>(p, n);
        info->Name.Length = static_cast<USHORT>(name.size() * 2);
        info->Name.MaximumLength = static_cast<USHORT>(name.size() * 2 + 2);
    }
    info->Sid = sid.empty() ? nullptr : at<BYTE>(p, s);
    *out = p;
    return 0;
}
NTSTATUS s_enumerate(LSA_HANDLE, LSA_ENUMERATION_HANDLE *ctx, void **out, ULONG, ULONG *count) {
    *out = nullptr;
    *count = 0;
    g_dir->trusted_enumerations++;
    g_dir->log.push_back("LsaEnumerateTrustedDomains");
    size_t start = *ctx;
    if (start > 0 && g_dir->enumerate_fail) return g_dir->enumerate_fail;
    if (start >= g_dir->trusted.size()) return kNoMoreEntries;
    size_t end = std::min<size_t>(g_dir->trusted.size(), start + g_dir->trusted_batch);
    Block b;
    std::vector<LSA_TRUST_INFORMATION> items(end - start);
    size_t arr = b.add(items.data(), items.size() * sizeof(LSA_TRUST_INFORMATION));
    std::vector<std::pair<size_t, size_t>> offs;
    for (size_t i = start; i < end; ++i) {
        size_t n = b.add_wstr(g_dir->trusted[i].name);
        size_t s = b.add(g_dir->trusted[i].sid.data(), g_dir->trusted[i].sid.size());
        offs.emplace_back(n, s);
    }
    void *p = lsa_copy(b);
    auto *info = at<LSA_TRUST_INFORMATION>(p, arr);
    for (size_t i = start; i < end; ++i) {
        auto &it = info[i - start];
        const auto &d = g_dir->trusted[i];
        it.Name.Buffer = at<wchar_t>(p, offs[i - start].first);
        it.Name.Length = static_cast<USHORT>(d.name.size() * 2);
        it.Name.MaximumLength = static_cast<USHORT>(d.name.size() * 2 + 2);
        it.Sid = at<BYTE>(p, offs[i - start].second);
    }
    *out = p;
    *count = static_cast<ULONG>(end - start);
    *ctx = static_cast<LSA_ENUMERATION_HANDLE>(end);
    return end < g_dir->trusted.size() ? kMoreEntries : 0;
}
NTSTATUS s_trusted_info(LSA_HANDLE, PSID sid, TRUSTED_INFORMATION_CLASS cls, void **out) {
    *out = nullptr;
    if (cls != TrustedPosixOffsetInformation) return kNotFound;
    for (const auto &d : g_dir->trusted) {
        if (!EqualSid(sid, ptr(d.sid))) continue;
        if (!d.offset_readable) return kNotFound;
        Block b;
        TRUSTED_POSIX_OFFSET_INFO info = {d.offset};
        b.add(&info, sizeof info);
        *out = lsa_copy(b);
        return 0;
    }
    return kNotFound;
}
NTSTATUS s_free_lsa(void *p) {
    std::free(p);
    return 0;
}

// ---- controllers ---------------------------------------------------------------

DWORD s_ds_get_dc(const wchar_t *, const wchar_t *domain, GUID *, const wchar_t *, ULONG flags,
                  DOMAIN_CONTROLLER_INFOW **out) {
    *out = nullptr;
    g_dir->log.push_back("DsGetDcNameW(" + narrow(w_or_empty(domain)) + "," +
                         std::to_string(flags) + ")");
    if (g_dir->ds_error) return g_dir->ds_error;
    if (g_dir->primary_sid.empty()) return ERROR_NO_SUCH_DOMAIN;
    std::wstring d = upper(domain ? domain : g_dir->primary_name.c_str());
    auto it = g_dir->controllers.find(d);
    if (it == g_dir->controllers.end()) return ERROR_NO_SUCH_DOMAIN;
    Block b;
    DOMAIN_CONTROLLER_INFOW head = {};
    size_t h = b.add(&head, sizeof head);
    size_t n = b.add_wstr(it->second.name);
    void *p = net_copy(b);
    auto *info = at<DOMAIN_CONTROLLER_INFOW>(p, h);
    info->DomainControllerName = at<wchar_t>(p, n);
    if (g_dir->ds_flag) {
        info->Flags = DS_DS_FLAG;
        info->DomainGuid.Data1 = 0x1234;
    }
    *out = info;
    return 0;
}
DWORD net_name(const std::wstring &name, BYTE **out) {
    Block b;
    b.add_wstr(name);
    *out = static_cast<BYTE *>(net_copy(b));
    return 0;
}
DWORD s_any_dc(const wchar_t *server, const wchar_t *domain, BYTE **out) {
    *out = nullptr;
    g_dir->log.push_back("NetGetAnyDCName(" + narrow(w_or_empty(server)) + "," +
                         narrow(w_or_empty(domain)) + ")");
    if (DWORD e = server_error(server)) return e;
    if (!server && g_dir->any_dc_error) return g_dir->any_dc_error;
    if (g_dir->primary_sid.empty()) return NERR_DCNotFound;
    std::wstring d = upper(domain ? domain : g_dir->primary_name.c_str());
    auto it = g_dir->controllers.find(d);
    if (it != g_dir->controllers.end()) return net_name(it->second.name, out);
    if (server) {
        auto r = g_dir->relayed.find(d);
        if (r != g_dir->relayed.end()) return net_name(r->second.name, out);
    }
    return ERROR_NO_SUCH_DOMAIN;
}
DWORD s_dc(const wchar_t *server, const wchar_t *domain, BYTE **out) {
    *out = nullptr;
    g_dir->log.push_back("NetGetDCName(" + narrow(w_or_empty(server)) + "," +
                         narrow(w_or_empty(domain)) + ")");
    auto it = g_dir->pdcs.find(upper(w_or_empty(domain)));
    if (it == g_dir->pdcs.end()) return NERR_DCNotFound;
    return net_name(it->second.name, out);
}
DWORD s_connect(const wchar_t *remote) {
    g_dir->log.push_back("connect " + narrow(remote));
    g_dir->connections.push_back(remote);
    return 0;
}
DWORD s_cancel(const wchar_t *remote) {
    g_dir->log.push_back("cancel " + narrow(remote));
    auto &c = g_dir->connections;
    auto it = std::find(c.begin(), c.end(), std::wstring(remote));
    if (it == c.end()) return ERROR_NOT_CONNECTED;
    c.erase(it);
    return 0;
}

// ---- network management ------------------------------------------------------------

const Account *find_kind(const std::wstring &name, bool user) {
    for (const auto &a : g_dir->accounts) {
        bool is_user = a.use == SidTypeUser;
        if (is_user == user && upper(a.name) == upper(name)) return &a;
    }
    return nullptr;
}

DWORD s_group_info(const wchar_t *server, const wchar_t *group, DWORD level, BYTE **out) {
    *out = nullptr;
    g_dir->group_info_calls++;
    g_dir->log.push_back("NetGroupGetInfo(" + narrow(w_or_empty(server)) + "," + narrow(group) + ")");
    if (DWORD e = server_error(server)) return e;
    const Account *a = find_kind(group, false);
    if (!a || level != 1) return NERR_GroupNotFound;
    Block b;
    GROUP_INFO_1 head = {};
    size_t h = b.add(&head, sizeof head);
    size_t n = b.add_wstr(a->name);
    size_t c = b.add_wstr(a->comment);
    void *p = net_copy(b);
    auto *info = at<GROUP_INFO_1>(p, h);
    info->grpi1_name = at<wchar_t>(p, n);
    info->grpi1_comment = at<wchar_t>(p, c);
    *out = static_cast<BYTE *>(p);
    return 0;
}

bool is_pdc(const wchar_t *server) {
    if (!server) return false;
    for (const auto &p : g_dir->pdcs)
        if (upper(p.second.name) == upper(server)) return true;
    return false;
}

DWORD s_user_info(const wchar_t *server, const wchar_t *user, DWORD level, BYTE **out) {
    *out = nullptr;
    g_dir->log.push_back("NetUserGetInfo(" + narrow(w_or_empty(server)) + "," + narrow(user) + ")");
    if (DWORD e = server_error(server)) return e;
    const Account *a = find_kind(user, true);
    if (!a || level != 3) return NERR_UserNotFound;
    for (const auto &only : g_dir->pdc_only_users)
        if (upper(only) == upper(user) && !is_pdc(server)) return NERR_UserNotFound;
    Block b;
    USER_INFO_3 head = {};
    size_t h = b.add(&head, sizeof head);
    size_t n = b.add_wstr(a->name);
    void *p = net_copy(b);
    auto *info = at<USER_INFO_3>(p, h);
    info->usri3_name = at<wchar_t>(p, n);
    info->usri3_primary_group_id = a->primary_rid;
    *out = static_cast<BYTE *>(p);
    return 0;
}

// Level-0 name lists (GROUP_USERS_INFO_0 and LOCALGROUP_USERS_INFO_0 are
// both one name pointer): as many entries as fit the preferred size.
DWORD name_list(const std::vector<std::wstring> &names, BYTE **out, DWORD pref, DWORD *read,
                DWORD *total) {
    *out = nullptr;
    *read = 0;
    *total = static_cast<DWORD>(names.size());
    if (g_dir->groups_without_buffer) {
        *read = *total;
        return 0;
    }
    size_t fit = 0, used = 0;
    for (const auto &n : names) {
        size_t need = sizeof(LPWSTR) + (n.size() + 1) * sizeof(wchar_t);
        if (used + need > pref) break;
        used += need;
        ++fit;
    }
    Block b;
    std::vector<LPWSTR> heads(fit);
    size_t h = b.add(heads.data(), fit * sizeof(LPWSTR));
    std::vector<size_t> offs;
    for (size_t i = 0; i < fit; ++i) offs.push_back(b.add_wstr(names[i]));
    void *p = net_copy(b);
    auto *arr = at<LPWSTR>(p, h);
    for (size_t i = 0; i < fit; ++i) arr[i] = at<wchar_t>(p, offs[i]);
    *out = static_cast<BYTE *>(p);
    *read = static_cast<DWORD>(fit);
    return fit < names.size() ? ERROR_MORE_DATA : 0;
}

DWORD s_user_groups(const wchar_t *server, const wchar_t *user, DWORD, BYTE **out, DWORD pref,
                    DWORD *read, DWORD *total) {
    g_dir->log.push_back("NetUserGetGroups(" + narrow(w_or_empty(server)) + "," + narrow(user) +
                         "," + std::to_string(pref) + ")");
    *out = nullptr;
    if (DWORD e = server_error(server)) return e;
    const Account *a = find_kind(user, true);
    if (!a) return NERR_UserNotFound;
    return name_list(a->global_groups, out, pref, read, total);
}
DWORD s_local_groups(const wchar_t *server, const wchar_t *user, DWORD, DWORD, BYTE **out,
                     DWORD pref, DWORD *read, DWORD *total) {
    g_dir->log.push_back("NetUserGetLocalGroups(" + narrow(w_or_empty(server)) + "," +
                         narrow(user) + "," + std::to_string(pref) + ")");
    *out = nullptr;
    if (DWORD e = server_error(server)) return e;
    const Account *a = find_kind(user, true);
    if (!a) return NERR_UserNotFound;
    return name_list(a->local_groups, out, pref, read, total);
}
DWORD s_free_net(void *p) { return NetApiBufferFree(p); }

// ---- lookups --------------------------------------------------------------------------

template <typename Ch>
BOOL fill(const Account &a, PSID sid, DWORD *sid_size, Ch *domain, DWORD *domain_size,
          SID_NAME_USE *use) {
    if (*sid_size < a.sid.size() || *domain_size <= a.domain.size()) {
        *sid_size = static_cast<DWORD>(a.sid.size());
        *domain_size = static_cast<DWORD>(a.domain.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(sid, a.sid.data(), a.sid.size());
    *sid_size = static_cast<DWORD>(a.sid.size());
    for (size_t i = 0; i < a.domain.size(); ++i) domain[i] = static_cast<Ch>(a.domain[i]);
    domain[a.domain.size()] = 0;
    *domain_size = static_cast<DWORD>(a.domain.size());
    *use = a.use;
    return TRUE;
}
template <typename Ch>
BOOL fill_name(const Account &a, Ch *name, DWORD *name_size) {
    if (*name_size <= a.name.size()) {
        *name_size = static_cast<DWORD>(a.name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    for (size_t i = 0; i < a.name.size(); ++i) name[i] = static_cast<Ch>(a.name[i]);
    name[a.name.size()] = 0;
    *name_size = static_cast<DWORD>(a.name.size());
    return TRUE;
}

BOOL s_name_a(const char *system, const char *name, PSID sid, DWORD *sid_size, char *domain,
              DWORD *domain_size, SID_NAME_USE *use) {
    g_dir->log.push_back("LookupAccountName(" + std::string(system ? system : "") + "," + name + ")");
    if (const Account *a = g_dir->find_name(wide(name)))
        return fill(*a, sid, sid_size, domain, domain_size, use);
    if (g_dir->fallback_real)
        return LookupAccountNameA(nullptr, name, sid, sid_size, domain, domain_size, use);
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
}
BOOL s_name_w(const wchar_t *system, const wchar_t *name, PSID sid, DWORD *sid_size,
              wchar_t *domain, DWORD *domain_size, SID_NAME_USE *use) {
    g_dir->log.push_back("LookupAccountName(" + narrow(w_or_empty(system)) + "," + narrow(name) + ")");
    if (DWORD e = server_error(system)) {
        SetLastError(e);
        return FALSE;
    }
    if (const Account *a = g_dir->find_name(name))
        return fill(*a, sid, sid_size, domain, domain_size, use);
    if (g_dir->fallback_real)
        return LookupAccountNameW(nullptr, name, sid, sid_size, domain, domain_size, use);
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
}
BOOL s_sid_a(const char *, PSID sid, char *name, DWORD *name_size, char *domain,
             DWORD *domain_size, SID_NAME_USE *use) {
    g_dir->log.push_back("LookupAccountSid(" + text(sid) + ")");
    if (const Account *a = g_dir->find_sid(sid)) {
        DWORD sid_size = SECURITY_MAX_SID_SIZE;
        BYTE ignored[SECURITY_MAX_SID_SIZE];
        if (!fill_name(*a, name, name_size)) return FALSE;
        return fill(*a, ignored, &sid_size, domain, domain_size, use);
    }
    if (g_dir->fallback_real)
        return LookupAccountSidA(nullptr, sid, name, name_size, domain, domain_size, use);
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
}
BOOL s_sid_w(const wchar_t *, PSID sid, wchar_t *name, DWORD *name_size, wchar_t *domain,
             DWORD *domain_size, SID_NAME_USE *use) {
    g_dir->log.push_back("LookupAccountSid(" + text(sid) + ")");
    if (const Account *a = g_dir->find_sid(sid)) {
        DWORD sid_size = SECURITY_MAX_SID_SIZE;
        BYTE ignored[SECURITY_MAX_SID_SIZE];
        if (!fill_name(*a, name, name_size)) return FALSE;
        return fill(*a, ignored, &sid_size, domain, domain_size, use);
    }
    if (g_dir->fallback_real)
        return LookupAccountSidW(nullptr, sid, name, name_size, domain, domain_size, use);
    SetLastError(ERROR_NONE_MAPPED);
    return FALSE;
}

// One call at a time: threads of a test may ask the directory at once, and
// its state (the log, the counters, the connections) is plain data.
std::recursive_mutex g_calls;
template <auto F>
struct Serialised;
template <typename R, typename... A, R (*F)(A...)>
struct Serialised<F> {
    static R call(A... a) {
        std::lock_guard<std::recursive_mutex> hold(g_calls);
        return F(a...);
    }
};
#define VZT_SIM(f) Serialised<f>::call

const vz::DirectoryApi kSim = {
    VZT_SIM(s_open), VZT_SIM(s_close), VZT_SIM(s_query), VZT_SIM(s_enumerate),
    VZT_SIM(s_trusted_info), VZT_SIM(s_free_lsa), VZT_SIM(s_ds_get_dc), VZT_SIM(s_dc),
    VZT_SIM(s_any_dc), VZT_SIM(s_connect), VZT_SIM(s_cancel), VZT_SIM(s_group_info),
    VZT_SIM(s_user_info), VZT_SIM(s_user_groups), VZT_SIM(s_local_groups), VZT_SIM(s_free_net),
    VZT_SIM(s_name_a), VZT_SIM(s_name_w), VZT_SIM(s_sid_a), VZT_SIM(s_sid_w),
    // install bookkeeping (job scheduler, server information): not simulated here
    nullptr, nullptr, nullptr, nullptr,
};
#undef VZT_SIM

} // namespace

Sid nt_sid(std::initializer_list<DWORD> subs) {
    Sid s(8 + 4 * subs.size());
    s[0] = 1;
    s[1] = static_cast<BYTE>(subs.size());
    s[7] = 5;
    size_t i = 0;
    for (DWORD v : subs) std::memcpy(&s[8 + 4 * i++], &v, 4);
    return s;
}
Sid append_rid(const Sid &domain, DWORD rid) {
    Sid s = domain;
    s[1]++;
    s.resize(s.size() + 4);
    std::memcpy(&s[s.size() - 4], &rid, 4);
    return s;
}
Sid from_psid(PSID sid) {
    if (!sid || !IsValidSid(sid)) return {};
    const BYTE *p = static_cast<const BYTE *>(sid);
    return Sid(p, p + GetLengthSid(sid));
}
std::string text(PSID sid) {
    if (!sid || !IsValidSid(sid)) return "(null)";
    char *s = nullptr;
    if (!ConvertSidToStringSidA(sid, &s)) return "(bad)";
    std::string r = s;
    LocalFree(s);
    return r;
}

size_t Directory::count(const std::string &prefix) const {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string &l) {
        return l.compare(0, prefix.size(), prefix) == 0;
    }));
}
const Account *Directory::find_name(const std::wstring &name) const {
    std::wstring u = upper(name);
    size_t slash = u.find(L'\\');
    for (const auto &a : accounts) {
        if (slash == std::wstring::npos) {
            if (upper(a.name) == u) return &a;
        } else if (upper(a.domain) == u.substr(0, slash) && upper(a.name) == u.substr(slash + 1)) {
            return &a;
        }
    }
    return nullptr;
}
const Account *Directory::find_sid(PSID sid) const {
    for (const auto &a : accounts)
        if (!a.sid.empty() && EqualSid(sid, ptr(a.sid))) return &a;
    return nullptr;
}
const Controller *Directory::controller_by_name(const std::wstring &server) const {
    for (const auto *m : {&controllers, &pdcs, &relayed})
        for (const auto &c : *m)
            if (upper(c.second.name) == upper(server)) return &c.second;
    return nullptr;
}

Install::Install(Directory &d) {
    g_dir = &d;
    vz::set_directory_api(&kSim);
}
Install::~Install() {
    vz::set_directory_api(nullptr);
    g_dir = nullptr;
}

} // namespace sim
