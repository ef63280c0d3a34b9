// The public security attributes for machine-wide objects.
//
// Every user's processes must be able to use these objects, but no one but
// the administrators and LocalSystem may change their access list or owner
// or delete them (a null access list would let any process lock all others
// out). The list:
//   Everyone                generic read, write, execute and SYNCHRONIZE
//   BUILTIN\Administrators  generic all
//   LocalSystem             generic all
#include "ntutil/security.h"
#include <atomic>
#include <cstdlib>
#include <new>
#include "frame/trace.h"
#include "ntutil/once.h"

namespace {

constexpr DWORD kEveryoneMask = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | SYNCHRONIZE;

struct PublicSecurity {
    SECURITY_ATTRIBUTES attributes;
    SECURITY_DESCRIPTOR descriptor;
    union {
        ACL acl;
        BYTE bytes[sizeof(ACL) + 3 * sizeof(ACCESS_ALLOWED_ACE) + 3 * NT_SID_MAX_BYTES];
    } dacl;
};

std::atomic<PublicSecurity *> g_public{nullptr};

PublicSecurity *build() noexcept {
    PublicSecurity *p = new (std::nothrow) PublicSecurity();
    if (!p) {
        NT_TRACE_FAIL("malloc", vz::kNoMemoryNtutil);
        return nullptr;
    }
    PSID everyone = nt_well_known_sid(NT_WKS_EVERYONE);
    PSID admins = nt_well_known_sid(NT_WKS_ADMINISTRATORS);
    PSID system = nt_well_known_sid(NT_WKS_LOCAL_SYSTEM);
    const char *failed = nullptr;
    if (!::InitializeAcl(&p->dacl.acl, sizeof p->dacl.bytes, ACL_REVISION))
        failed = "InitializeAcl";
    else if (!::AddAccessAllowedAce(&p->dacl.acl, ACL_REVISION, kEveryoneMask, everyone) ||
             !::AddAccessAllowedAce(&p->dacl.acl, ACL_REVISION, GENERIC_ALL, admins) ||
             !::AddAccessAllowedAce(&p->dacl.acl, ACL_REVISION, GENERIC_ALL, system))
        failed = "AddAccessAllowedAce";
    else if (!::InitializeSecurityDescriptor(&p->descriptor, SECURITY_DESCRIPTOR_REVISION))
        failed = "InitializeSecurityDescriptor";
    else if (!::SetSecurityDescriptorDacl(&p->descriptor, TRUE, &p->dacl.acl, FALSE))
        failed = "SetSecurityDescriptorDacl";
    if (failed) {
        NT_TRACE_FAIL(failed, ::GetLastError());
        delete p;
        return nullptr;
    }
    p->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
    p->attributes.lpSecurityDescriptor = &p->descriptor;
    p->attributes.bInheritHandle = FALSE;
    return p;
}

} // namespace

extern "C" SECURITY_ATTRIBUTES *nt_public_security_attributes(void) {
    PublicSecurity *p = g_public.load(std::memory_order_acquire);
    if (!p) {
        PublicSecurity *made = build();
        if (!made) return nullptr;       // the next call tries again
        p = vz::publish_once(g_public, made);
        if (p != made) delete made;
    }
    return &p->attributes;
}
