// The library's security vocabulary: the current token, the caller's user
// SID and groups, SID text both ways, SID arithmetic, the well-known SID
// table, the public security attributes, privileges and the administrator
// test.
//
// Exported operations are declared in varuzav.h; the internal ones here.
// SIDs returned by this unit belong to it unless a function says that the
// caller frees them. Process-wide answers are decided once and published
// whole; concurrent first calls all see the same published value.
#pragma once
#include <windows.h>
#include "varuzav.h"

#ifdef __cplusplus
extern "C" {
#endif

// Largest SID the library stores: 15 sub-authorities.
#define NT_SID_MAX_BYTES 68

// Indices of the well-known SID table (nt_well_known_sid).
enum {
    NT_WKS_EVERYONE = 0,            // S-1-1-0
    NT_WKS_PRODUCT_GROUP = 1,       // the product group (or LocalSystem in the entry edition)
    NT_WKS_CREATOR_OWNER = 2,       // S-1-3-0
    NT_WKS_CREATOR_GROUP = 3,       // S-1-3-1
    NT_WKS_ADMINISTRATORS = 4,      // S-1-5-32-544
    NT_WKS_LOCAL_SYSTEM = 5,        // S-1-5-18
    NT_WKS_NETWORK = 6,             // S-1-5-2
    NT_WKS_BATCH = 7,               // S-1-5-3
    NT_WKS_INTERACTIVE = 8,         // S-1-5-4
    NT_WKS_SERVICE = 9,             // S-1-5-6
    NT_WKS_AUTHENTICATED_USERS = 10,// S-1-5-11
    NT_WKS_LOCAL = 11,              // S-1-2-0
    NT_WKS_LOCAL_ADMINISTRATOR = 12,// account domain + 500
    NT_WKS_DOMAIN_ADMINS = 13,      // primary domain + 512
    NT_WKS_LOGON = 14,              // the current token's logon SID
    NT_WKS_ACCOUNT_DOMAIN = 15,     // the account (machine) domain
    NT_WKS_BUILTIN_DOMAIN = 16,     // S-1-5-32
    NT_WKS_PRIMARY_DOMAIN = 17,     // the primary domain
    NT_WKS_DIALUP = 18,             // S-1-5-1
    NT_WKS_ANONYMOUS = 19,          // S-1-5-7
    NT_WKS_PROXY = 20,              // S-1-5-8
    NT_WKS_ENTERPRISE_DCS = 21,     // S-1-5-9
    NT_WKS_PRINCIPAL_SELF = 22,     // S-1-5-10
    NT_WKS_RESTRICTED = 23,         // S-1-5-12
    NT_WKS_TERMINAL_SERVER_USER = 24,// S-1-5-13
    NT_WKS_POWER_USERS = 25,        // S-1-5-32-547
    NT_WKS_NULL = 26,               // S-1-0-0
    NT_WKS_COUNT = 27
};

// The calling thread's impersonation token (opened for query as self) when
// it has one, else the process token; null on failure (traced). The caller
// closes the handle.
HANDLE nt_current_token(void);

// Reads one token information class with the two-call protocol. Returns 0
// with *info_out = a malloc'ed buffer (the caller frees it with free()), or
// the error code (8 when memory runs out); *info_out is null then.
DWORD nt_query_token_info(TOKEN_INFORMATION_CLASS info_class, HANDLE token, void **info_out);

// The current token's group list, kept for the process (never freed); null
// when it cannot be read.
const TOKEN_GROUPS *nt_token_groups(void);

// The SID of a table entry (NT_WKS_*), kept for the process; null for an
// index outside 0..26 or an entry that cannot be built.
PSID nt_well_known_sid(int index);

// The cached SID S-1-5-32.
PSID nt_builtin_domain_sid(void);

// A new malloc'ed SID: domain_sid plus rid as one more sub-authority; null
// if domain_sid is null or not valid, or the result would exceed 15
// sub-authorities. The caller frees it with free().
PSID nt_sid_append_rid(PSID domain_sid, DWORD rid);

// Parses SID text ("S-1-5-32-544"; the first field is not examined; numbers
// in decimal, 0x hexadecimal or leading-zero octal; authority below 256; at
// most 8 sub-authorities; at most 99 characters). Returns 0 with a SID from
// AllocateAndInitializeSid (release it with FreeSid), or -1.
int nt_sid_from_str(const char *text, PSID *sid_out);

// 1 when the SID is S-1-5-21-... or S-1-5-32-... with at least min_count
// sub-authorities, else 0.
int nt_sid_is_domain_account(PSID sid, int min_count);

// For a domain account SID (min_count 2), *domain_out = a malloc'ed copy
// without its last sub-authority (the caller frees it with free()); 0, or -1.
int nt_sid_domain_part(PSID sid, PSID *domain_out);

// "domain\name" into buf when name has no backslash, domain is not empty
// and the result fits; otherwise name, cut to buf_size. Returns buf.
char *nt_qualify_name(const char *name, const char *domain, char *buf, size_t buf_size);

// ---- privileges ---------------------------------------------------------------
// 1 when the current token's privilege list holds the named privilege
// (enabled or not), else 0; failures are traced and count as not held.
int nt_token_has_privilege(const char *privilege_name);
// Enables (enable != 0) or disables the named privilege in the current
// token (the thread's when it impersonates, else the process's). Returns 0,
// or the error code (1300 ERROR_NOT_ALL_ASSIGNED when the token lacks it).
DWORD nt_enable_privilege(const char *privilege_name, int enable);

#ifdef __cplusplus
} // extern "C"

#include <cstddef>
#include <cstdint>

namespace vz {

// ---- pure SID logic (no platform calls) ----------------------------------------

// Parsed SID text: the six-byte authority's last byte and the sub-authorities.
struct ParsedSid {
    unsigned char authority = 0;
    unsigned count = 0;
    DWORD sub[8] = {};
};
// The parsing rules of nt_sid_from_str over len bytes of text (no NUL needed;
// never reads past len). True when the text is acceptable.
bool parse_sid_text(const char *text, size_t len, ParsedSid *out) noexcept;

// True when the group list holds sid with the enabled attribute (a
// deny-only or disabled membership does not count).
bool groups_hold_enabled(const TOKEN_GROUPS *groups, PSID sid) noexcept;

} // namespace vz
#endif
