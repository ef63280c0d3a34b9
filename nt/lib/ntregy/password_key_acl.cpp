// The access list of the registry password's key: a protected list (nothing
// inherited from the product root) granting LocalSystem and
// BUILTIN\Administrators full control and the product group read access, so
// that no one else may read the stored text.
#include "ntregy/password_key.h"
#include <cstdlib>
#include "frame/trace.h"
#include "ntutil/security.h"
#include "w32/handles.h"

namespace vz {

LONG protect_password_key(HKEY security_key) noexcept {
    if (!security_key) return ERROR_INVALID_HANDLE;
    PSID system = nt_well_known_sid(NT_WKS_LOCAL_SYSTEM);
    PSID admins = nt_well_known_sid(NT_WKS_ADMINISTRATORS);
    if (!system || !admins) {
        NTX_TRACE_FAIL("nt_well_known_sid", ERROR_INVALID_SID);
        return ERROR_INVALID_SID;
    }
    // The product group reads the key when its SID resolves (in the entry
    // edition the entry is LocalSystem itself, which needs no second entry).
    PSID group = nt_well_known_sid(NT_WKS_PRODUCT_GROUP);
    if (group && (!::IsValidSid(group) || ::EqualSid(group, system) || ::EqualSid(group, admins)))
        group = nullptr;

    DWORD size = sizeof(ACL);
    for (PSID sid : {system, admins, group})
        if (sid) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
    HeapMem acl_mem(std::calloc(1, size));
    PACL acl = static_cast<PACL>(acl_mem.get());
    if (!acl) {
        NTX_TRACE_FAIL("malloc", kNoMemoryNtutilx);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const DWORD inherit = CONTAINER_INHERIT_ACE;
    if (!::InitializeAcl(acl, size, ACL_REVISION) ||
        !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, KEY_ALL_ACCESS, system) ||
        !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, KEY_ALL_ACCESS, admins) ||
        (group && !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, KEY_READ, group))) {
        DWORD e = ::GetLastError();
        NTX_TRACE_FAIL("AddAccessAllowedAceEx", e);
        return e ? static_cast<LONG>(e) : ERROR_INVALID_ACL;
    }
    // The descriptor carries the protection itself, so the list is kept
    // as it is and nothing is inherited from the product root.
    SECURITY_DESCRIPTOR sd;
    if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        DWORD e = ::GetLastError();
        NTX_TRACE_FAIL("SetSecurityDescriptorDacl", e);
        return e ? static_cast<LONG>(e) : ERROR_INVALID_SECURITY_DESCR;
    }
    LONG rc = ::RegSetKeySecurity(security_key,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &sd);
    if (rc != ERROR_SUCCESS) NTX_TRACE_FAIL("RegSetKeySecurity", rc);
    return rc;
}

} // namespace vz
