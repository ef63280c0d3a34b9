// Who may open the area's named objects. Once a service (LocalSystem) or an
// elevated installer has created the global area, every unelevated process
// of the product opens the existing mutex and section: it gets exactly the
// rights it asks for, or nothing when the access list does not grant them
// all. Wine does not check access lists when an object is opened, but it
// does compute AccessCheck; so the rights are checked there: every request
// of the area's rights table against the access lists the attach builds,
// for a standard user's token, and the handles the attach keeps (first
// process and a second one) must carry exactly those requests.
#include <windows.h>
#include <winternl.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "ntutil/security.h"
#include "shmem/area_rights.h"
#include "shmem_fixture.h"

namespace {

using vz::AreaObject;
using vz::AreaObjectRights;
using vz::kAreaObjectRights;

// ---- a standard user ------------------------------------------------------------

// This process's token with BUILTIN\Administrators for denying only, as an
// impersonation token: what an unelevated member of the machine has.
class StandardUserToken {
public:
    StandardUserToken() {
        HANDLE own = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return;
        SID_AND_ATTRIBUTES deny_only[1] = {{nt_well_known_sid(NT_WKS_ADMINISTRATORS), 0}};
        HANDLE restricted = nullptr;
        if (CreateRestrictedToken(own, 0, 1, deny_only, 0, nullptr, 0, nullptr, &restricted)) {
            DuplicateToken(restricted, SecurityImpersonation, &token_);
            CloseHandle(restricted);
        }
        DuplicateToken(own, SecurityImpersonation, &unrestricted_);
        CloseHandle(own);
    }
    ~StandardUserToken() {
        if (token_) CloseHandle(token_);
        if (unrestricted_) CloseHandle(unrestricted_);
    }
    StandardUserToken(const StandardUserToken &) = delete;
    StandardUserToken &operator=(const StandardUserToken &) = delete;
    HANDLE get() const { return token_; }
    HANDLE unrestricted() const { return unrestricted_; }

private:
    HANDLE token_ = nullptr;
    HANDLE unrestricted_ = nullptr;
};

// ---- descriptors as the objects keep them -----------------------------------------

// The descriptor an object created with `built` keeps: the same access list
// with each entry's generic rights mapped for the object's type, owned by
// the descriptor's owner or else by the creator.
class KeptDescriptor {
public:
    KeptDescriptor(PSECURITY_DESCRIPTOR built, PSID creator, const GENERIC_MAPPING &mapping) {
        InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION);
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        if (!GetSecurityDescriptorDacl(built, &present, &dacl, &defaulted) || !present || !dacl)
            return;
        acl_.assign(dacl->AclSize, 0);
        std::memcpy(acl_.data(), dacl, dacl->AclSize);
        ACL *copy = reinterpret_cast<ACL *>(acl_.data());
        for (DWORD i = 0; i < copy->AceCount; ++i) {
            void *ace = nullptr;
            if (GetAce(copy, i, &ace)) MapGenericMask(&static_cast<ACCESS_ALLOWED_ACE *>(ace)->Mask,
                                                      const_cast<GENERIC_MAPPING *>(&mapping));
        }
        PSID owner = nullptr;
        if (!GetSecurityDescriptorOwner(built, &owner, &defaulted) || !owner) owner = creator;
        ok_ = SetSecurityDescriptorDacl(&sd_, TRUE, copy, FALSE) &&
              SetSecurityDescriptorOwner(&sd_, owner, FALSE) &&
              SetSecurityDescriptorGroup(&sd_, owner, FALSE);
    }
    bool ok() const { return ok_; }
    PSECURITY_DESCRIPTOR get() { return &sd_; }

private:
    SECURITY_DESCRIPTOR sd_ = {};
    std::vector<BYTE> acl_;
    bool ok_ = false;
};

DWORD mapped(DWORD mask, const GENERIC_MAPPING &mapping) {
    MapGenericMask(&mask, const_cast<GENERIC_MAPPING *>(&mapping));
    return mask;
}

// True when the token is granted every right of desired (mapped already).
bool granted(PSECURITY_DESCRIPTOR sd, HANDLE token, DWORD desired, const GENERIC_MAPPING &mapping) {
    PRIVILEGE_SET privileges;
    DWORD privileges_size = sizeof privileges;
    DWORD granted_access = 0;
    BOOL status = FALSE;
    if (!AccessCheck(sd, token, desired, const_cast<GENERIC_MAPPING *>(&mapping), &privileges,
                     &privileges_size, &granted_access, &status)) {
        ADD_FAILURE() << "AccessCheck failed: " << GetLastError();
        return false;
    }
    return status && (granted_access & desired) == desired;
}

// The requests the attach makes of an object (writable, and read-only when
// it opens the object then).
std::vector<DWORD> requests(const AreaObjectRights &r) {
    std::vector<DWORD> out = {mapped(r.opened, r.mapping)};
    if (r.opened_read_only) out.push_back(mapped(r.opened_read_only, r.mapping));
    return out;
}

TEST(AreaAccess, TheTokenIsAStandardUsers) {
    StandardUserToken user;
    ASSERT_NE(nullptr, user.get());
    ASSERT_NE(nullptr, user.unrestricted());
    // An access list for the administrators alone: the restricted token is
    // refused what this process's own token is granted.
    const AreaObjectRights &r = vz::area_rights(AreaObject::mutex);
    BYTE buf[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + NT_SID_MAX_BYTES];
    ACL *acl = reinterpret_cast<ACL *>(buf);
    ASSERT_TRUE(InitializeAcl(acl, sizeof buf, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL,
                                    nt_well_known_sid(NT_WKS_ADMINISTRATORS)));
    SECURITY_DESCRIPTOR admins_only;
    ASSERT_TRUE(InitializeSecurityDescriptor(&admins_only, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&admins_only, TRUE, acl, FALSE));
    KeptDescriptor kept(&admins_only, nt_well_known_sid(NT_WKS_LOCAL_SYSTEM), r.mapping);
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(granted(kept.get(), user.unrestricted(), mapped(r.opened, r.mapping), r.mapping));
    EXPECT_FALSE(granted(kept.get(), user.get(), mapped(r.opened, r.mapping), r.mapping));
}

// The global area's objects carry the public access list. Whoever created
// them (a LocalSystem service, an elevated installer owning them through
// Administrators), a standard user is granted every request, and refused
// changing the list or the owner and deleting.
TEST(AreaAccess, AStandardUserIsGrantedEveryRequestOfThePublicObjects) {
    StandardUserToken user;
    ASSERT_NE(nullptr, user.get());
    SECURITY_ATTRIBUTES *sa = nt_public_security_attributes();
    ASSERT_NE(nullptr, sa);
    struct Creator {
        const char *what;
        PSID sid;
    } creators[] = {{"LocalSystem", nt_well_known_sid(NT_WKS_LOCAL_SYSTEM)},
                    {"Administrators", nt_well_known_sid(NT_WKS_ADMINISTRATORS)}};
    for (const Creator &c : creators) {
        for (const AreaObjectRights &r : kAreaObjectRights) {
            KeptDescriptor kept(sa->lpSecurityDescriptor, c.sid, r.mapping);
            ASSERT_TRUE(kept.ok()) << r.what;
            for (DWORD want : requests(r))
                EXPECT_TRUE(granted(kept.get(), user.get(), want, r.mapping))
                    << r.what << " created by " << c.what << ": request 0x" << std::hex << want;
            for (DWORD never : {DWORD(WRITE_DAC), DWORD(WRITE_OWNER), DWORD(DELETE)})
                EXPECT_FALSE(granted(kept.get(), user.get(), never, r.mapping))
                    << r.what << " created by " << c.what << ": 0x" << std::hex << never;
        }
    }
}

// A private area's objects belong to their user: another process of the
// same (standard) user is granted every request.
TEST(AreaAccess, TheOwnerIsGrantedEveryRequestOfThePrivateObjects) {
    StandardUserToken user;
    ASSERT_NE(nullptr, user.get());
    PSID me = nullptr;
    ASSERT_TRUE(nt_get_user_sid(&me));
    for (const AreaObjectRights &r : kAreaObjectRights) {
        SECURITY_ATTRIBUTES *sa = vz::area_security_attributes(me, r.private_entry, nullptr);
        ASSERT_NE(nullptr, sa) << r.what;
        KeptDescriptor kept(sa->lpSecurityDescriptor, nullptr, r.mapping);
        ASSERT_TRUE(kept.ok()) << r.what;
        for (DWORD want : requests(r))
            EXPECT_TRUE(granted(kept.get(), user.get(), want, r.mapping))
                << r.what << ": request 0x" << std::hex << want;
    }
}

// ---- the handles the attach keeps ------------------------------------------------------

DWORD handle_rights(HANDLE h) {
    using QueryObject = NTSTATUS(NTAPI *)(HANDLE, OBJECT_INFORMATION_CLASS, void *, ULONG, ULONG *);
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    PUBLIC_OBJECT_BASIC_INFORMATION info = {};
    ULONG len = 0;
    if (!h || !query || query(h, ObjectBasicInformation, &info, sizeof info, &len) != 0)
        return 0xFFFFFFFF;
    return info.GrantedAccess;
}

// 0 when both descriptors' mutex and section handles carry exactly the
// table's rights; otherwise prints what differs.
int check_area_handles(const char *who) {
    int bad = 0;
    for (int global : {1, 0}) {
        shmem_area_t *a = nullptr;
        if (!shmem_create_area(0, global, &a) || !a) {
            std::printf("%s: %s area not attached\n", who, global ? "global" : "private");
            ++bad;
            continue;
        }
        struct Kept {
            AreaObject object;
            HANDLE handle;
        } kept[] = {{AreaObject::mutex, a->mutex}, {AreaObject::section, a->section}};
        for (const Kept &k : kept) {
            const AreaObjectRights &r = vz::area_rights(k.object);
            DWORD want = mapped(r.opened, r.mapping), have = handle_rights(k.handle);
            if (have != want) {
                std::printf("%s: %s %s handle has 0x%lx, wants 0x%lx\n", who,
                            global ? "global" : "private", r.what, have, want);
                ++bad;
            }
        }
    }
    return bad;
}

VZT_CHILD(shmem_second_opener) {
    shmt::child_config(args);
    return check_area_handles("second process");
}

TEST(AreaAccess, TheAttachKeepsHandlesWithExactlyTheRequestedRights) {
    shmt::PrivateAreas areas;
    // This process creates both areas' objects, a second one opens them.
    EXPECT_EQ(0, check_area_handles("creating process"));
    auto r = vzt::run_child("shmem_second_opener", areas.child_args(), {}, 30000);
    EXPECT_EQ(0u, r.exit_code) << r.output;
}

} // namespace
