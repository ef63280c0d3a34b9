// A simulated directory for the identity tests: a primary domain with
// controllers, trusted domains with POSIX offsets, accounts with comments
// and group memberships, and failure switches for every call the identity
// unit makes. Installed with Install (restores the real calls when it goes).
#pragma once
#include <windows.h>
#include <map>
#include <string>
#include <vector>
#include "ntutilx/directory_api.h"

namespace sim {

using Sid = std::vector<BYTE>;
// S-1-5-<subs...>
Sid nt_sid(std::initializer_list<DWORD> subs);
Sid append_rid(const Sid &domain, DWORD rid);
Sid from_psid(PSID sid);
std::string text(PSID sid);
inline std::string text(const Sid &sid) { return text(const_cast<BYTE *>(sid.data())); }
inline PSID ptr(const Sid &sid) { return const_cast<BYTE *>(sid.data()); }

struct TrustedDomain {
    std::wstring name;
    Sid sid;
    bool offset_readable = true;
    DWORD offset = 0;
};

struct Account {
    std::wstring domain;          // its domain's flat name
    std::wstring name;
    Sid sid;
    SID_NAME_USE use = SidTypeUser;
    std::wstring comment;         // groups
    DWORD primary_rid = 513;      // users
    std::vector<std::wstring> global_groups;
    std::vector<std::wstring> local_groups;
};

struct Controller {
    std::wstring name;            // "\\DC1"
    // An error (1722, 1326 or 5) the controller answers with until a share
    // connection to it is made; 0 answers at once.
    DWORD fail_until_share = 0;
};

struct Directory {
    // ---- the local security authority -------------------------------------
    bool primary_named = true;
    std::wstring primary_name = L"SIMDOM";
    Sid primary_sid;                     // empty: not in a domain
    std::wstring account_name;
    Sid account_sid;
    NTSTATUS local_open_status = 0;      // local LsaOpenPolicy
    NTSTATUS query_status = 0;           // LsaQueryInformationPolicy
    std::vector<TrustedDomain> trusted;
    ULONG trusted_batch = 2;             // domains per enumeration batch
    NTSTATUS enumerate_fail = 0;         // nonzero: the second batch fails so

    // ---- controllers ---------------------------------------------------------
    // DsGetDcNameW with no domain (the primary domain) and per domain name;
    // ds_error answers every DsGetDcNameW call when nonzero.
    DWORD ds_error = 0;
    DWORD any_dc_error = 0;          // answers NetGetAnyDCName without a server when nonzero
    std::map<std::wstring, Controller> controllers;   // domain (upper case) -> controller
    std::map<std::wstring, Controller> pdcs;          // NetGetDCName: domain -> primary controller
    bool ds_flag = false;                              // DS_DS_FLAG and a domain GUID
    // Domains whose controllers only a primary controller can name
    // (NetGetAnyDCName with a server).
    std::map<std::wstring, Controller> relayed;

    // ---- accounts -----------------------------------------------------------------
    std::vector<Account> accounts;
    // Users that only the primary controller knows (NetUserGetInfo answers
    // 2221 elsewhere).
    std::vector<std::wstring> pdc_only_users;
    bool groups_without_buffer = false;   // announce entries with no buffer
    // Names and SIDs the directory does not hold go to the real lookups.
    bool fallback_real = true;

    // ---- what happened -----------------------------------------------------------
    std::vector<std::string> log;         // one line per call
    std::vector<std::wstring> connections;   // live share connections
    int lsa_opens = 0;
    int trusted_enumerations = 0;
    int group_info_calls = 0;

    size_t count(const std::string &prefix) const;
    const Account *find_name(const std::wstring &name) const;   // DOMAIN\name or name
    const Account *find_sid(PSID sid) const;
    const Controller *controller_by_name(const std::wstring &server) const;
};

// Installs the directory for the life of the object.
class Install {
public:
    explicit Install(Directory &d);
    ~Install();
    Install(const Install &) = delete;
    Install &operator=(const Install &) = delete;
};

} // namespace sim
