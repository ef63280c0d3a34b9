// The logon-as-a-service right of an account, through the local security
// policy.
#include <cstring>
#include "accounts/accounts.h"
#include "accounts/broker_account.h"

using namespace vz;

namespace {

constexpr ACCESS_MASK kPolicyChange = POLICY_ALL_ACCESS;       // 0xF0FFF
constexpr ACCESS_MASK kPolicyView = 0x20801;   // view local information, look up names, read control

// The counted form of the right: length without the terminator, maximum two more.
LSA_UNICODE_STRING service_logon_right() noexcept {
    LSA_UNICODE_STRING right;
    right.Buffer = const_cast<wchar_t *>(kServiceLogonRight);
    right.Length = static_cast<USHORT>((sizeof kServiceLogonRight / sizeof(wchar_t) - 1) *
                                       sizeof(wchar_t));
    right.MaximumLength = static_cast<USHORT>(right.Length + sizeof(wchar_t));
    return right;
}

// The shared first step: the user's SID and the local policy, opened with
// the given access.
DWORD open_for_user(const char *domain, const char *user, ACCESS_MASK access,
                    AccountLookup &found, DirLsaPolicy &policy) noexcept {
    if (DWORD rc = lookup_user(domain, user, found)) return rc;
    NTSTATUS st = directory_api().lsa_open_policy(nullptr, access, policy.put());
    if (st != 0) return ::LsaNtStatusToWinError(st);
    return 0;
}

DWORD change_right(const char *domain, const char *user, bool grant) noexcept {
    AccountLookup found;
    DirLsaPolicy policy;
    if (DWORD rc = open_for_user(domain, user, kPolicyChange, found, policy)) return rc;
    LSA_UNICODE_STRING right = service_logon_right();
    const DirectoryApi &api = directory_api();
    NTSTATUS st = grant ? api.lsa_add_account_rights(policy.get(), found.sid, &right, 1)
                        : api.lsa_remove_account_rights(policy.get(), found.sid, FALSE, &right, 1);
    return ::LsaNtStatusToWinError(st);
}

} // namespace

extern "C" DWORD varuzav_grant_logon_svc_right(const char *domain, const char *user) {
    try {
        return change_right(domain, user, true);
    } catch (...) {
        return kNoWorkingBuffer;
    }
}

extern "C" DWORD varuzav_remove_logon_svc_right(const char *domain, const char *user) {
    try {
        return change_right(domain, user, false);
    } catch (...) {
        return kNoWorkingBuffer;
    }
}

extern "C" int varuzav_has_logon_svc_right(const char *domain, const char *user, int *status) {
    DWORD rc = 0;
    int held = 0;
    try {
        AccountLookup found;
        DirLsaPolicy policy;
        rc = open_for_user(domain, user, kPolicyView, found, policy);
        if (!rc) {
            DirLsaMemory rights;
            ULONG count = 0;
            NTSTATUS st = directory_api().lsa_enumerate_account_rights(
                policy.get(), found.sid, reinterpret_cast<LSA_UNICODE_STRING **>(rights.put()),
                &count);
            if (st < 0) rc = ::LsaNtStatusToWinError(st);
            auto *list = static_cast<const LSA_UNICODE_STRING *>(rights.get());
            for (ULONG i = list && st >= 0 ? count : 0; i-- > 0 && !held;)
                held = is_service_logon_right(list[i].Buffer, list[i].Length) ? 1 : 0;
        }
        // No answer from the policy (other than "no rights at all"): the
        // broker service running under this account holds the right.
        if (rc != 0 && rc != ERROR_FILE_NOT_FOUND) {
            char expected[kQualifiedNameBytes];
            const char *prefix = (domain && std::strcmp(domain, ".") != 0 &&
                                  varuzav_in_domain(domain) == 1)
                                     ? domain
                                     : ".";
            if (format_qualified_name(prefix, user, expected, sizeof expected) == 0 &&
                broker_runs_as(expected)) {
                held = 1;
                rc = 0;
            }
        }
    } catch (...) {
        rc = kNoWorkingBuffer;
        held = 0;
    }
    if (status) *status = static_cast<int>(rc);
    return rc == 0 ? held : 0;
}
