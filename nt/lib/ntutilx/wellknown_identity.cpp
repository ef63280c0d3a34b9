// The well-known SID entries that come from the identity caches: the
// product group (1), the local Administrator account (12), Domain Admins
// (13), the account domain (15) and the primary domain (17).
#include "ntutil/wellknown_identity.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include "ntutil/once.h"
#include "ntutil/security.h"
#include "varuzav.h"

namespace vz {
namespace {

std::atomic<void *> g_local_admin{nullptr};
std::atomic<void *> g_domain_admins{nullptr};
std::atomic<void *> g_primary_copy{nullptr};

// A kept heap copy of a SID (domain SIDs are copied so that the entry never
// changes under its users).
PSID kept_copy(std::atomic<void *> &slot, PSID sid) noexcept {
    void *v = slot.load(std::memory_order_acquire);
    if (v) return v;
    if (!sid || !::IsValidSid(sid)) return nullptr;
    DWORD len = ::GetLengthSid(sid);
    void *copy = std::malloc(len);
    if (!copy) return nullptr;
    std::memcpy(copy, sid, len);
    v = publish_once(slot, copy);
    if (v != copy) std::free(copy);
    return v;
}

PSID kept_rid(std::atomic<void *> &slot, PSID domain, DWORD rid) noexcept {
    void *v = slot.load(std::memory_order_acquire);
    if (v) return v;
    if (!domain) return nullptr;
    void *sid = nt_sid_append_rid(domain, rid);
    if (!sid) return nullptr;
    v = publish_once(slot, sid);
    if (v != sid) std::free(sid);
    return v;
}

} // namespace

PSID identity_well_known_sid(int index) noexcept {
    try {
        switch (index) {
        case NT_WKS_PRODUCT_GROUP:
            return nt_product_group_sid();
        case NT_WKS_LOCAL_ADMINISTRATOR:
            return kept_rid(g_local_admin, nt_account_domain_sid(), DOMAIN_USER_RID_ADMIN);
        case NT_WKS_DOMAIN_ADMINS:
            return kept_rid(g_domain_admins, nt_primary_domain_sid(), DOMAIN_GROUP_RID_ADMINS);
        case NT_WKS_ACCOUNT_DOMAIN:
            return nt_account_domain_sid();
        case NT_WKS_PRIMARY_DOMAIN:
            return kept_copy(g_primary_copy, nt_primary_domain_sid());
        default:
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

} // namespace vz
