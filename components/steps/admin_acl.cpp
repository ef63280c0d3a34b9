// The administrators-only descriptors and their check.
#include "admin_acl.h"
#include <sddl.h>

namespace zcsteps {

const char kAdminKeySddl[] = "O:BAG:SYD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)";
const char kTargetSddl[] = "O:BAG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

Descriptor::Descriptor(const char *sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd_, nullptr)) sd_ = nullptr;
}

Descriptor::~Descriptor() {
    if (sd_) LocalFree(sd_);
}

std::string sid_text(PSID sid) {
    char *text = nullptr;
    if (!sid || !IsValidSid(sid) || !ConvertSidToStringSidA(sid, &text)) return std::string();
    std::string s = text;
    LocalFree(text);
    return s;
}

namespace {

// SYSTEM, the administrators, and the system's own installer service.
bool administrative(PSID sid) {
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
    return sid_text(sid) == "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
}

} // namespace

bool only_admins_write(PSECURITY_DESCRIPTOR sd, ACCESS_MASK write_rights, std::string *why) {
    why->clear();
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!sd || !GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner) {
        *why = "it has no owner";
        return false;
    }
    if (!administrative(owner)) {
        *why = "its owner " + sid_text(owner) + " is not an administrator";
        return false;
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) {
        *why = "it has no access list (everyone may change it)";
        return false;
    }
    ACL_SIZE_INFORMATION info{};
    if (!GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) {
        *why = "its access list cannot be read";
        return false;
    }
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace)) {
            *why = "its access list cannot be read";
            return false;
        }
        auto *header = static_cast<ACE_HEADER *>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) continue;
            *why = "its access list holds an entry of an unexpected kind";
            return false;       // object and callback entries: not ours
        }
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        PSID sid = &allowed->SidStart;
        if (!(allowed->Mask & write_rights) || administrative(sid)) continue;
        if (IsWellKnownSid(sid, WinCreatorOwnerSid) && (header->AceFlags & INHERIT_ONLY_ACE)) continue;
        *why = "its access list lets " + sid_text(sid) + " change it";
        return false;
    }
    return true;
}

} // namespace zcsteps
