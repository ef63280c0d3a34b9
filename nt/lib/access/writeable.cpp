// Whether a file may be written: by its DACL (varuzav_is_writeable) and by
// trying (varuzav_can_write_file).
#include "access/access.h"
#include "w32/handles.h"
#include <vector>

namespace {

// One part of the object's security descriptor, in a block of the size the
// system asks for. Empty on failure (*error = the error).
std::vector<BYTE> read_security(const char *path, SECURITY_INFORMATION what, DWORD *error) {
    *error = 0;
    DWORD needed = 0;
    if (::GetFileSecurityA(path, what, nullptr, 0, &needed) || needed == 0) {
        *error = ::GetLastError() ? ::GetLastError() : ERROR_INVALID_DATA;
        return {};
    }
    DWORD e = ::GetLastError();
    if (e != ERROR_INSUFFICIENT_BUFFER) {
        *error = e;
        return {};
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<BYTE> sd(needed, 0);
        if (::GetFileSecurityA(path, what, sd.data(), needed, &needed)) return sd;
        e = ::GetLastError();
        if (e != ERROR_INSUFFICIENT_BUFFER) break;
    }
    *error = e;
    return {};
}

int is_writeable(const char *path) {
    DWORD e = 0;
    std::vector<BYTE> dacl_sd = read_security(path, DACL_SECURITY_INFORMATION, &e);
    if (dacl_sd.empty()) return e == ERROR_NOT_SUPPORTED ? 1 : 0;
    BOOL present = FALSE, defaulted = FALSE;
    ACL *dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(dacl_sd.data(), &present, &dacl, &defaulted)) return 0;
    if (!present || !dacl) return 1;

    ACL_SIZE_INFORMATION info = {};
    if (!::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return 0;
    std::vector<BYTE> copy(info.AclBytesInUse < sizeof(ACL) ? sizeof(ACL) : info.AclBytesInUse);
    auto *acl = reinterpret_cast<ACL *>(copy.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(copy.size()), ACL_REVISION)) return 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER *ace = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void **>(&ace)) ||
            !::AddAce(acl, ACL_REVISION, MAXDWORD, ace, ace->AceSize))
            return 0;
    }
    BYTE owner[NT_SID_MAX_BYTES], group[NT_SID_MAX_BYTES];
    std::vector<BYTE> owner_sd = read_security(path, OWNER_SECURITY_INFORMATION, &e);
    std::vector<BYTE> group_sd = read_security(path, GROUP_SECURITY_INFORMATION, &e);
    PSID o = nullptr, g = nullptr;
    BOOL od = FALSE, gd = FALSE;
    if (owner_sd.empty() || group_sd.empty() ||
        !::GetSecurityDescriptorOwner(owner_sd.data(), &o, &od) || !o ||
        !::GetSecurityDescriptorGroup(group_sd.data(), &g, &gd) || !g ||
        !::CopySid(sizeof owner, owner, o) || !::CopySid(sizeof group, group, g))
        return 0;
    SECURITY_DESCRIPTOR sd;
    if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&sd, TRUE, acl, defaulted) ||
        !::SetSecurityDescriptorOwner(&sd, owner, FALSE) ||
        !::SetSecurityDescriptorGroup(&sd, group, FALSE))
        return 0;

    vz::Handle process_token, token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE, process_token.put()) ||
        !::DuplicateToken(process_token.get(), SecurityIdentification, token.put()))
        return 0;
    GENERIC_MAPPING mapping = {0x120089, 0x120116, 0x1200A0, 0x1F01FF};
    DWORD desired = GENERIC_WRITE;
    ::MapGenericMask(&desired, &mapping);
    BYTE privileges[20] = {};
    DWORD privileges_len = sizeof privileges, granted = 0;
    BOOL status = FALSE;
    if (!::AccessCheck(&sd, token.get(), desired, &mapping,
                       reinterpret_cast<PRIVILEGE_SET *>(privileges), &privileges_len, &granted,
                       &status))
        return 0;
    return status ? 1 : 0;
}

int can_write(const char *path) {
    vz::FileHandle created(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (created) {
        // Made only to find out: it goes again.
        created.reset();
        ::DeleteFileA(path);
        return 1;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return 0;
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    bool cleared = false;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        if (!::SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) return 0;
        cleared = true;
    }
    vz::FileHandle existing(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing) return 1;
    if (cleared) ::SetFileAttributesA(path, attributes);
    return 0;
}

} // namespace

extern "C" int varuzav_is_writeable(const char *path) {
    if (!path || !path[0]) return 0;
    try {
        return is_writeable(path);
    } catch (...) {
        return 0;
    }
}

extern "C" int varuzav_can_write_file(const char *path) {
    if (!path || !path[0]) return 0;
    try {
        return can_write(path);
    } catch (...) {
        return 0;
    }
}
