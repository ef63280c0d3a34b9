// Security attributes of a private area's objects (mutex, file, section):
// the owner, the product group, Administrators and LocalSystem, each with
// the object's access mask. The global area's objects use the public ones.
#include "shmem/area.h"
#include <cstdlib>
#include "frame/trace.h"
#include "ntutil/security.h"
#include "w32/handles.h"

namespace vz {

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
SECURITY_DESCRIPTOR g_sd;
SECURITY_ATTRIBUTES g_sa;
ACL *g_acl = nullptr;
DWORD g_mask = 0;
bool g_built = false;

void forget() noexcept {
    std::free(g_acl);
    g_acl = nullptr;
    g_built = false;
    g_mask = 0;
}

} // namespace

SECURITY_ATTRIBUTES *area_security_attributes(PSID owner_sid, DWORD mask,
                                              PSID group_sid) noexcept {
    if (!owner_sid) return nt_public_security_attributes();
    SrwExclusive lock(g_lock);
    if (g_built && g_mask == mask) return &g_sa;
    forget();

    PSID system = nt_well_known_sid(NT_WKS_LOCAL_SYSTEM);
    PSID admins = nt_well_known_sid(NT_WKS_ADMINISTRATORS);
    PSID group = (group_sid && ::IsValidSid(group_sid)) ? group_sid : system;
    if (!system || !admins || !::IsValidSid(owner_sid)) return nullptr;
    bool add_system = !::EqualSid(owner_sid, system) && !::EqualSid(group, system);

    DWORD size = 40 + ::GetLengthSid(owner_sid) + ::GetLengthSid(group) + ::GetLengthSid(admins) +
                 (add_system ? ::GetLengthSid(system) : 0);
    ACL *acl = static_cast<ACL *>(std::calloc(1, size));
    if (!acl) return nullptr;
    bool ok = ::InitializeAcl(acl, size, ACL_REVISION) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, mask, owner_sid) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, mask, group) &&
              ::AddAccessAllowedAce(acl, ACL_REVISION, mask, admins) &&
              (!add_system || ::AddAccessAllowedAce(acl, ACL_REVISION, mask, system)) &&
              ::InitializeSecurityDescriptor(&g_sd, SECURITY_DESCRIPTOR_REVISION) &&
              ::SetSecurityDescriptorOwner(&g_sd, owner_sid, FALSE) &&
              ::SetSecurityDescriptorDacl(&g_sd, TRUE, acl, FALSE);
    if (!ok) {
        NT_TRACE_FAIL("AddAccessAllowedAce", ::GetLastError());
        std::free(acl);
        return nullptr;
    }
    g_acl = acl;
    g_mask = mask;
    g_built = true;
    g_sa.nLength = sizeof g_sa;
    g_sa.lpSecurityDescriptor = &g_sd;
    g_sa.bInheritHandle = FALSE;
    return &g_sa;
}

} // namespace vz
