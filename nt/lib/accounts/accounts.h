// Shared steps of the account, group and logon-right operations: wide
// copies of names for the network-management calls, the qualified account
// name, the domain side of an operation and its controller, and the
// account lookup.
//
// The exported operations are declared in varuzav.h.
#pragma once
#include <windows.h>
#include <lm.h>
#include "ntutilx/directory_api.h"
#include "varuzav.h"
#include "accounts/account_logic.h"

namespace vz {

// A fresh wide copy of a narrow text for one call (2 x length + 12 bytes),
// released when the owner goes; a secret's copy is wiped first.
class WideArg {
public:
    explicit WideArg(const char *text, bool secret = false) noexcept;
    ~WideArg();
    WideArg(const WideArg &) = delete;
    WideArg &operator=(const WideArg &) = delete;
    // 0, or 2501 when the buffer could not be had (or the text not converted).
    DWORD status() const noexcept { return status_; }
    wchar_t *get() const noexcept { return text_; }
private:
    wchar_t *text_ = nullptr;
    size_t chars_ = 0;
    bool secret_ = false;
    DWORD status_ = 0;
};

// The qualified account name: for the domain "." the account domain's name
// and a backslash (nothing when that name cannot be had), otherwise the
// domain and a backslash; then the name. 0, or ERROR_BUFFER_OVERFLOW.
DWORD qualified_account_name(const char *domain, const char *name,
                             char (&out)[kQualifiedNameBytes]) noexcept;

// True when the operation works on the domain's controller: the domain is
// not "." and varuzav_in_domain answers 1 for it.
bool on_domain_side(const char *domain) noexcept;

// The controller of the domain (NetGetDCName): 0 with *dc owned by dc, or
// the error, traced with the operation's line.
DWORD domain_controller(const char *domain, int trace_line, DirNetBuffer &dc) noexcept;

// The server an operation works on: the controller on the domain side,
// otherwise null (this machine). 0 or the controller lookup's error.
DWORD operation_server(const char *domain, int trace_line, DirNetBuffer &dc) noexcept;

// An account lookup of a qualified name.
struct AccountLookup {
    BYTE sid[kLookupSidBytes] = {};
    char domain[kLookupDomainChars] = {};
    SID_NAME_USE use = SidTypeUnknown;
};
// 0 with the SID, its referenced domain and its type; or the lookup's error.
DWORD lookup_account(const char *qualified, AccountLookup &out) noexcept;

// Builds the qualified user name and looks it up: 0 for a user account,
// ERROR_NO_SUCH_USER (1317) for an account of another type, else the error.
DWORD lookup_user(const char *domain, const char *user, AccountLookup &out) noexcept;

// Trace lines of the controller lookups.
constexpr int kTraceMembership = 1245;
constexpr int kTraceAddGroup = 1611;
constexpr int kTraceRemoveGroup = 1669;
constexpr int kTraceAddUser = 1820;
constexpr int kTraceRemoveUser = 1895;

// The domain controller test: 1 when both SIDs are known, valid and equal.
int same_domain_sid(PSID account_domain, PSID primary_domain) noexcept;

} // namespace vz
