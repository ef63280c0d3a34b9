// The test executable's copy in the test directory: placed without a
// window for a planted file, protected against other users, deleted after
// the test.
#include "services/password_test.h"
#include <aclapi.h>
#include "w32/handles.h"

namespace vz {
namespace {

struct AclTraits {
    static PACL invalid() noexcept { return nullptr; }
    static bool valid(PACL p) noexcept { return p != nullptr; }
    static void close(PACL p) noexcept { ::LocalFree(p); }
};
using OwnedAcl = Owner<PACL, AclTraits>;

DWORD last_error_or(DWORD fallback) noexcept {
    DWORD e = ::GetLastError();
    return e ? e : fallback;
}

} // namespace

DWORD make_test_copy_dacl(PACL *out) noexcept {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    BYTE system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE], everyone[SECURITY_MAX_SID_SIZE];
    DWORD n1 = sizeof system, n2 = sizeof admins, n3 = sizeof everyone;
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &n1) ||
        !::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &n2) ||
        !::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &n3))
        return last_error_or(ERROR_INVALID_SID);
    EXPLICIT_ACCESSA entries[3] = {};
    PSID sids[3] = {system, admins, everyone};
    DWORD rights[3] = {FILE_ALL_ACCESS, FILE_ALL_ACCESS, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE};
    for (int i = 0; i < 3; ++i) {
        entries[i].grfAccessPermissions = rights[i];
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = NO_INHERITANCE;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = i == 0 ? TRUSTEE_IS_USER : TRUSTEE_IS_WELL_KNOWN_GROUP;
        entries[i].Trustee.ptstrName = static_cast<char *>(sids[i]);
    }
    return ::SetEntriesInAclA(3, entries, nullptr, out);
}

DWORD protect_test_copy(const char *path) noexcept {
    if (!path) return ERROR_INVALID_PARAMETER;
    OwnedAcl acl;
    if (DWORD rc = make_test_copy_dacl(acl.put())) return rc;
    return ::SetNamedSecurityInfoA(const_cast<char *>(path), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, acl.get(), nullptr);
}

DWORD place_protected_copy(const char *src, const char *dst) noexcept {
    if (!src || !dst) return ERROR_INVALID_PARAMETER;
    // Another user may have planted a file of that name: it goes first.
    DWORD attrs = ::GetFileAttributesA(dst);
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (attrs & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ALREADY_EXISTS;
        if ((attrs & FILE_ATTRIBUTE_READONLY) &&
            !::SetFileAttributesA(dst, attrs & ~FILE_ATTRIBUTE_READONLY))
            return last_error_or(ERROR_ACCESS_DENIED);
        if (!::DeleteFileA(dst)) return last_error_or(ERROR_ACCESS_DENIED);
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return last_error_or(ERROR_PATH_NOT_FOUND);
    }
    if (!::CopyFileA(src, dst, TRUE)) return last_error_or(ERROR_FILE_NOT_FOUND);
    DWORD rc = 0;
    attrs = ::GetFileAttributesA(dst);
    if (attrs == INVALID_FILE_ATTRIBUTES) rc = last_error_or(ERROR_FILE_NOT_FOUND);
    else if ((attrs & FILE_ATTRIBUTE_READONLY) &&
             !::SetFileAttributesA(dst, attrs & ~FILE_ATTRIBUTE_READONLY))
        rc = last_error_or(ERROR_ACCESS_DENIED);
    if (!rc) rc = protect_test_copy(dst);
    if (rc) delete_test_copy(dst);
    return rc;
}

DWORD delete_test_copy(const char *path) noexcept {
    if (!path) return ERROR_INVALID_PARAMETER;
    DWORD rc = 0;
    // The stopped service's process may still hold its image for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        FileHandle h(::CreateFileA(path, 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr));
        rc = h ? 0 : ::GetLastError();
        h.reset();
        if (::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES &&
            ::GetLastError() == ERROR_FILE_NOT_FOUND)
            return 0;
        if (::DeleteFileA(path)) return 0;
        if (!rc) rc = ::GetLastError();
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return 0;
        ::Sleep(100);
    }
    ::MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return rc ? rc : ERROR_ACCESS_DENIED;
}

} // namespace vz
