// Identity caches and domain mapping: the four tables of nt_init, the two
// offset tables ("Sid->Tpo", "Tpo->Sid"), the primary, account and trusted
// domains from the local security authority, controller discovery, the
// domain group mapping, the product group, and account name resolution with
// the group-membership record.
//
// Exported operations are declared in varuzav.h; the internal ones here.
// Lock order: the library lock may be held while an area lock is taken
// (nt_init creating tables), never the reverse; the offset tables are filled
// while holding the global area's lock for the whole fill.
#pragma once
#include <windows.h>
#include <lm.h>
#include <string>
#include "ntutilx/identity_logic.h"
#include "varuzav.h"

namespace vz {

// The local security authority's facts about one domain (a wide name and a
// SID, either of which may be absent). Kept for the process once read.
struct LsaDomainFacts {
    bool has_name = false;
    std::wstring name;
    PSID sid = nullptr;      // points into sid_bytes, or null
    BYTE sid_bytes[SECURITY_MAX_SID_SIZE] = {};
};

// Primary-domain (class 3) and account-domain (class 5) information; null
// when the policy cannot be opened or queried (traced; asked again next time).
const LsaDomainFacts *nt_primary_domain_info() noexcept;
const LsaDomainFacts *nt_account_domain_info() noexcept;

// The offset tables' answers into the caller's own record (the exports
// ntx_get_trusted_posix_offset, ntx_trusted_posix_offset_to_domain_sid and
// nt_sid_domain_name hand out a record of the calling thread instead).
// The scaled offset of a domain, 0 for no match; *rec_out (when given)
// receives its name and unscaled offset.
DWORD tpo_offset_of(PSID domain_sid, TpoRecord *rec_out) noexcept;
// The domain of a scaled offset: true with its name and SID in *rec_out
// (when given), false for no match.
bool tpo_domain_of(DWORD offset, TpoSidRecord *rec_out) noexcept;
// The name of an account's domain from the offset cache; false when the
// domain part or its offset is unknown.
bool tpo_sid_domain_name(PSID account_sid, char (&name)[kTpoNameBytes]) noexcept;

// Fills the two offset tables: the sentinel, the primary domain, the account
// domain, the trusted domains, under the global area's lock.
void ntx_set_cached_tpo_db() noexcept;

// The group's level-1 information (name and comment) from its home: this
// machine for a group of the account domain, else a controller of its domain.
// Null on any failure; the caller frees the buffer with directory_api().free_net.
GROUP_INFO_1 *nt_domain_group_info(PSID domain_sid, const wchar_t *group_name,
                                   const wchar_t *domain_name) noexcept;

// A SID the product accepts as an account: groups, aliases, well-known
// groups and LocalSystem; another user only in a directory-service domain
// when its qualified name resolves to a different SID of the same kind (then
// the name is "nobody"). Null when refused. The record is process-wide and
// overwritten by the next call.
struct SidAccountRecord {
    char name[322];
    BYTE sid[68];
};
const SidAccountRecord *nt_sid_account_record(PSID sid) noexcept;

// The caller's own domain name (computed once): the offset cache's name for
// the user SID's domain, else the platform's lookup, else "UNKNOWN".
const char *nt_own_domain_name() noexcept;

// name when it holds a backslash, else "own domain\name"; into buf of
// buf_size bytes (cut to fit). Returns buf.
char *nt_qualify_with_own_domain(char *buf, size_t buf_size, const char *name) noexcept;

// Resolves an account name like LookupAccountNameA (sid_size and
// domain_size in/out, as there), preferring the caller's own domain unless
// DisableDomainPrefix is set; qualified_out receives DOMAIN\name. 1 or 0.
int nt_lookup_account_name(const char *system, const char *name, PSID sid, DWORD *sid_size,
                           char *domain, DWORD *domain_size, SID_NAME_USE *use_out,
                           char *qualified_out, size_t qualified_size) noexcept;

// The table handles nt_init created (null when missing).
void *identity_account_name_table() noexcept;     // global "Account name->Sid"
void *identity_domain_group_map() noexcept;       // private "Domain group SID map"

// ---- tests ---------------------------------------------------------------------
// Forgets every process-wide identity cache (SIDs already handed out stay
// valid) and closes the offset tables, as a new process would start.
void identity_reset_for_tests() noexcept;

} // namespace vz
