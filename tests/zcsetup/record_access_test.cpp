// Who may write what the installer keeps: the access lists it writes (its
// record's keys, the target folder) and the check of those it finds. The
// platform keeps file access lists only as mode bits, so the target's
// descriptor is checked as written, with AccessCheck against a standard
// user's token (this process's token with the administrators for denying
// only); the record's keys are real registry keys.
#include <windows.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <string>
#include "admin_acl.h"
#include "record.h"

using namespace zcsteps;

namespace {

class Token {
public:
    explicit Token(bool standard_user) {
        HANDLE own = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return;
        BYTE admins[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof admins;
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size);
        SID_AND_ATTRIBUTES deny_only[1] = {{admins, 0}};
        HANDLE restricted = nullptr;
        if (!standard_user) DuplicateToken(own, SecurityImpersonation, &token_);
        else if (CreateRestrictedToken(own, 0, 1, deny_only, 0, nullptr, 0, nullptr, &restricted)) {
            DuplicateToken(restricted, SecurityImpersonation, &token_);
            CloseHandle(restricted);
        }
        CloseHandle(own);
    }
    ~Token() { if (token_) CloseHandle(token_); }
    Token(const Token &) = delete;
    Token &operator=(const Token &) = delete;
    HANDLE get() const { return token_; }

private:
    HANDLE token_ = nullptr;
};

bool granted(PSECURITY_DESCRIPTOR sd, HANDLE token, ACCESS_MASK want) {
    GENERIC_MAPPING map = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&want, &map);
    BYTE privileges[256];
    DWORD psize = sizeof privileges, got = 0;
    BOOL status = FALSE;
    if (!AccessCheck(sd, token, want, &map, reinterpret_cast<PRIVILEGE_SET *>(privileges), &psize, &got, &status))
        return false;
    return status != FALSE;
}

} // namespace

TEST(TargetAccess, AStandardUserReadsAndRunsButWritesNothing) {
    Descriptor target(kTargetSddl);
    ASSERT_NE(target.get(), nullptr);
    Token user(true), admin(false);
    ASSERT_NE(user.get(), nullptr);
    ASSERT_NE(admin.get(), nullptr);
    EXPECT_TRUE(granted(target.get(), user.get(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE));
    for (ACCESS_MASK write : {ACCESS_MASK(FILE_WRITE_DATA), ACCESS_MASK(FILE_APPEND_DATA), ACCESS_MASK(FILE_ADD_FILE),
                              ACCESS_MASK(FILE_ADD_SUBDIRECTORY), ACCESS_MASK(FILE_DELETE_CHILD), ACCESS_MASK(DELETE),
                              ACCESS_MASK(WRITE_DAC), ACCESS_MASK(WRITE_OWNER), ACCESS_MASK(GENERIC_WRITE)})
        EXPECT_FALSE(granted(target.get(), user.get(), write)) << std::hex << write;
    EXPECT_TRUE(granted(target.get(), admin.get(), FILE_ALL_ACCESS));
    // Not widened by what lies above: protected, and passed on to what is
    // created inside.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(target.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    std::string why;
    EXPECT_TRUE(only_admins_write(target.get(), kFileWriteRights, &why)) << why;
}

TEST(TargetAccess, DescriptorsThatLetOthersWrite) {
    struct Case {
        const char *sddl;
        ACCESS_MASK rights;
        bool admins_only;
    } cases[] = {
        {kAdminKeySddl, kKeyWriteRights, true},
        {"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", kFileWriteRights, false},  // Modify
        {"O:BUD:P(A;;FA;;;SY)(A;;FA;;;BA)", kFileWriteRights, false},        // another owner
        {"O:BA", kFileWriteRights, false},                                   // no access list
        {"O:BAD:P", kFileWriteRights, true},                                 // empty: nobody
        {"O:SYD:(A;OICIIO;FA;;;CO)(A;;FA;;;BA)", kFileWriteRights, true},    // the creator owner
        {"O:BAD:(A;;FA;;;CO)", kFileWriteRights, false},                     // ... on the object itself
        {"O:BAD:(A;;GW;;;WD)", kFileWriteRights, false},
        {"O:BAD:(D;;FA;;;WD)(A;;FA;;;SY)", kFileWriteRights, true},
        {"O:BAD:(A;CI;KR;;;BU)", kKeyWriteRights, true},
        {"O:BAD:(A;;0x2;;;BU)", kKeyWriteRights, false},                      // KEY_SET_VALUE
        {"O:BAD:(A;;0x4;;;BU)", kKeyWriteRights, false},                      // KEY_CREATE_SUB_KEY
    };
    for (const Case &c : cases) {
        Descriptor sd(c.sddl);
        ASSERT_NE(sd.get(), nullptr) << c.sddl;
        std::string why;
        EXPECT_EQ(only_admins_write(sd.get(), c.rights, &why), c.admins_only) << c.sddl << ": " << why;
        EXPECT_EQ(why.empty(), c.admins_only) << c.sddl;
    }
    // A null access list: everyone may do anything.
    SECURITY_DESCRIPTOR null_dacl;
    ASSERT_TRUE(InitializeSecurityDescriptor(&null_dacl, SECURITY_DESCRIPTOR_REVISION));
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&null_dacl, admins, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&null_dacl, TRUE, nullptr, FALSE));
    std::string why;
    EXPECT_FALSE(only_admins_write(&null_dacl, kFileWriteRights, &why));
}

// The record in the machine hive: trusted as written, refused once its
// access list or its owner lets someone else write it.
TEST(RecordKey, RefusedWhenOthersMayWriteIt) {
    const std::string target = "C:\\zcsetup-record-test";
    const std::string name = record_key_name(target);
    {
        RecordWriter w;
        std::string why;
        ASSERT_TRUE(w.begin(target, {parse_record_line("target\tcreated")}, &why)) << why;
        ASSERT_TRUE(w.add("file", {"a.txt"}));
    }
    FoundRecord r;
    std::string why;
    ASSERT_TRUE(find_record(target, &r, &why)) << why;
    EXPECT_TRUE(r.trusted) << r.why;
    EXPECT_EQ(r.state, kStateInstalling);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1].kind, "file");

    struct Case {
        const char *sddl;
        const char *reason;
    } cases[] = {
        {"O:BAD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KA;;;BU)", "S-1-5-32-545"},
        {"O:BUD:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)", "owner"},
    };
    const std::string path = std::string(kRecordRoot) + "\\" + name;
    for (const Case &c : cases) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key), 0);
        Descriptor widened(c.sddl);
        EXPECT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, widened.get()),
                  ERROR_SUCCESS) << c.sddl;
        FoundRecord bad;
        EXPECT_TRUE(find_record(target, &bad, &why));
        EXPECT_FALSE(bad.trusted) << c.sddl;
        EXPECT_NE(bad.why.find(c.reason), std::string::npos) << bad.why;
        // Put back as written, for the next case.
        Descriptor fresh(kAdminKeySddl);
        EXPECT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, fresh.get()), 0);
        RegCloseKey(key);
    }
    delete_record(name);
    EXPECT_FALSE(find_record(target, &r, &why));
}
