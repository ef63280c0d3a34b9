// Full control for a group over a registry key, inherited by its subkeys.
#include "access/access.h"
#include "ntregy/hive.h"
#include "w32/handles.h"
#include <vector>

namespace {

DWORD key_access(HKEY root, const char *subkey, const char *group) {
    if (!root || !group) return ERROR_INVALID_PARAMETER;
    vz::GroupTrustee t;
    DWORD rc = vz::make_group_trustee(group, &t);
    if (rc) return rc;
    // The product's machine keys in their view (the 32-bit one below
    // HKEY_LOCAL_MACHINE\Software), any other key in the caller's own.
    vz::Key key;
    LONG lrc = vz::open_key(root, subkey ? subkey : "", KEY_ALL_ACCESS, &key);
    if (lrc != ERROR_SUCCESS) return static_cast<DWORD>(lrc);

    DWORD size = 0;
    lrc = ::RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    if (lrc != ERROR_INSUFFICIENT_BUFFER) return lrc == ERROR_SUCCESS ? ERROR_INVALID_DATA : lrc;
    std::vector<BYTE> sd(size, 0);
    lrc = ::RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, sd.data(), &size);
    if (lrc != ERROR_SUCCESS) return static_cast<DWORD>(lrc);
    BOOL present = FALSE, defaulted = FALSE;
    ACL *old_acl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd.data(), &present, &old_acl, &defaulted))
        return ::GetLastError();
    if (!present) old_acl = nullptr;     // no DACL: as an empty one

    vz::LocalMem mid;
    rc = vz::apply_entry(old_acl, t, REVOKE_ACCESS, KEY_ALL_ACCESS, NO_INHERITANCE,
                         reinterpret_cast<ACL **>(mid.put()));
    if (rc != ERROR_SUCCESS) return rc;
    // The remaining entries become explicit and reach the subkeys.
    vz::set_ace_flags(static_cast<ACL *>(mid.get()), INHERITED_ACE, CONTAINER_INHERIT_ACE);
    vz::LocalMem fresh;
    rc = vz::apply_entry(static_cast<ACL *>(mid.get()), t, SET_ACCESS, KEY_ALL_ACCESS,
                         SUB_CONTAINERS_ONLY_INHERIT, reinterpret_cast<ACL **>(fresh.put()));
    if (rc != ERROR_SUCCESS) return rc;

    SECURITY_DESCRIPTOR abs_sd;
    if (!::InitializeSecurityDescriptor(&abs_sd, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&abs_sd, TRUE, static_cast<ACL *>(fresh.get()), FALSE) ||
        !::SetSecurityDescriptorControl(
            &abs_sd, SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED,
            SE_DACL_AUTO_INHERIT_REQ | SE_DACL_PROTECTED))
        return ::GetLastError();
    return static_cast<DWORD>(::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &abs_sd));
}

} // namespace

extern "C" DWORD varuzav_rgy_group_access(HKEY root, const char *subkey, const char *group) {
    try {
        return key_access(root, subkey, group);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
