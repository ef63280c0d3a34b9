// The password test end to end under the real service manager with
// testsvc.exe; only the All Users profile directory (a stub on some
// systems) is given by a substitute. The copy's placement, protection and
// removal, and the refusals before anything is copied.
#include <aclapi.h>
#include <memory>
#include <string>
#include "service_lock.h"
#include "varuzav.h"
#include "services/password_test.h"
#include "services/services.h"
#include "vztest.h"

namespace {

const char kPassword[] = "Pw-9f3!kept-secret";

std::string g_profile_dir;
DWORD g_profile_error = 0;
BOOL WINAPI substitute_profile(char *dir, DWORD *size) {
    if (g_profile_error != 0xFFFFFFFF && g_profile_error) {
        SetLastError(g_profile_error);
        return FALSE;
    }
    if (g_profile_error == 0xFFFFFFFF) {       // fails without an error code
        SetLastError(0);
        return FALSE;
    }
    if (g_profile_dir.size() + 1 > *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(dir, g_profile_dir.c_str(), g_profile_dir.size() + 1);
    *size = static_cast<DWORD>(g_profile_dir.size() + 1);
    return TRUE;
}

std::string current_account() {
    char user[256];
    DWORD n = sizeof user;
    GetUserNameA(user, &n);
    return std::string(".\\") + user;
}

bool exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool service_exists(const char *name) {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    SC_HANDLE s = OpenServiceA(scm, name, SERVICE_QUERY_STATUS);
    if (s) CloseServiceHandle(s);
    CloseServiceHandle(scm);
    return s != nullptr;
}

class PasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        lock = std::make_unique<vzt::ServiceManagerLock>();
        ASSERT_TRUE(vzt::warm_up_service_manager(vzt::self_dir() + "testsvc.exe"));
        ASSERT_TRUE(CopyFileA((vzt::self_dir() + "testsvc.exe").c_str(), given.file("testsvc.exe").c_str(), FALSE));
        g_profile_dir = test_dir.path();
        g_profile_error = 0;
        vz::set_profile_directory_source(substitute_profile);
    }
    void TearDown() override {
        vz::set_profile_directory_source(nullptr);
        if (const char *name = varuzav_test_service_name()) vzt::remove_service_hard(name);
        lock.reset();
    }
    DWORD verify(const std::string &dir, const char *group, const std::string &account = current_account()) {
        vzt::TraceCapture trace;
        DWORD rc = varuzav_verify_user_password(dir.c_str(), account.c_str(), group, kPassword);
        for (const auto &line : trace.lines()) {
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        }
        if (const char *name = varuzav_test_service_name()) {
            EXPECT_FALSE(service_exists(name)) << name;
        }
        return rc;
    }
    std::string copy() const { return test_dir.file("testsvc.exe"); }

    std::unique_ptr<vzt::ServiceManagerLock> lock;
    vzt::TempDir given, test_dir;
};

TEST_F(PasswordTest, MemberAndNotMember) {
    EXPECT_EQ(verify(given.path(), "Administrators"), 0u);
    EXPECT_FALSE(exists(copy()));
    EXPECT_EQ(verify(given.path(), "NoSuchGroupAnywhere"), static_cast<DWORD>(ERROR_MEMBER_NOT_IN_GROUP));
    EXPECT_FALSE(exists(copy()));
    EXPECT_TRUE(exists(given.file("testsvc.exe")));
}

TEST_F(PasswordTest, APlantedFileIsReplacedAndGoes) {
    vzt::write_file(copy(), "planted");
    SetFileAttributesA(copy().c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(verify(given.path(), "Administrators"), 0u);
    EXPECT_FALSE(exists(copy()));
}

TEST_F(PasswordTest, AServiceThatCannotStart) {
    vzt::write_file(given.file("testsvc.exe"), "not a program");
    DWORD rc = verify(given.path(), "Administrators");
    EXPECT_NE(rc, 0u);
    EXPECT_NE(rc, static_cast<DWORD>(ERROR_MEMBER_NOT_IN_GROUP));
    EXPECT_FALSE(exists(copy()));
}

TEST_F(PasswordTest, ATestServiceThatAnswersLateStillProvesMembership) {
    // Its answer reaches the pipe 3 s after the start, as when the group's
    // lookup waits on a domain controller: never a false "not a member".
    ASSERT_TRUE(CopyFileA((vzt::self_dir() + "helper_slowtestsvc.exe").c_str(),
                          given.file("testsvc.exe").c_str(), FALSE));
    EXPECT_EQ(verify(given.path(), "Administrators"), 0u);
    EXPECT_EQ(verify(given.path(), "Guests"), static_cast<DWORD>(ERROR_MEMBER_NOT_IN_GROUP));
    EXPECT_FALSE(exists(copy()));
}

bool fixed_random(unsigned char *buf, size_t size) {
    memset(buf, 0xA5, size);
    return true;
}

TEST_F(PasswordTest, ASquatterOnTheNextTestsPipeIsAnErrorNeverANonMember) {
    // One who holds the next test's pipe name (here the suffix is known to
    // the test) stops the test with an error: the caller is not told that a
    // proven account is outside the group, and nothing is left behind.
    int n = -1;
    const char *last = varuzav_test_service_name();
    if (last) {
        ASSERT_EQ(sscanf(last, "BrkdPasswdTest%d", &n), 1);
    }
    std::string name = "\\\\.\\pipe\\zelcor.BrkdPasswdTest" + std::to_string(n + 1) +
                       ".a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5";
    HANDLE squat = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                    PIPE_UNLIMITED_INSTANCES, 64, 64, 0, nullptr);
    ASSERT_NE(squat, INVALID_HANDLE_VALUE);
    vz::set_test_pipe_random_source(fixed_random);
    DWORD rc = verify(given.path(), "Administrators");
    vz::set_test_pipe_random_source(nullptr);
    EXPECT_EQ(std::string(varuzav_test_service_name()), "BrkdPasswdTest" + std::to_string(n + 1));
    EXPECT_NE(rc, 0u);
    EXPECT_NE(rc, static_cast<DWORD>(ERROR_MEMBER_NOT_IN_GROUP));
    EXPECT_FALSE(exists(copy()));
    CloseHandle(squat);
    // The name free again: the next test proves membership as ever.
    EXPECT_EQ(verify(given.path(), "Administrators"), 0u);
}

TEST_F(PasswordTest, TheTestDirectoryItselfInAnotherCase) {
    ASSERT_TRUE(CopyFileA(given.file("testsvc.exe").c_str(), copy().c_str(), FALSE));
    std::string other_case = test_dir.path();
    for (auto &c : other_case) c = static_cast<char>(isupper(static_cast<unsigned char>(c)) ? tolower(c) : toupper(c));
    EXPECT_EQ(verify(other_case, "Administrators"), 0u);
    EXPECT_TRUE(exists(copy()));          // no copy made, nothing deleted
}

TEST_F(PasswordTest, RefusedBeforeAnythingIsCopied) {
    std::string long_dir = "C:\\" + std::string(245, 'd');     // 248 characters
    EXPECT_EQ(verify(long_dir, "Administrators"), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    g_profile_dir = long_dir;
    EXPECT_EQ(verify(given.path(), "Administrators"), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    g_profile_dir = test_dir.path();
    EXPECT_EQ(verify(given.path(), "Administrators", "nobackslash"), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(verify(given.path(), "Administrators", "D\\" + std::string(130, 'u')),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    // The profile directory cannot be had: its error, and never 0 when the
    // system gives none.
    g_profile_error = ERROR_ACCESS_DENIED;
    EXPECT_EQ(verify(given.path(), "Administrators"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    g_profile_error = 0xFFFFFFFF;
    EXPECT_EQ(verify(given.path(), "Administrators"), vz::kNoTestDirectory);
    // No test executable in the given directory.
    g_profile_error = 0;
    DeleteFileA(given.file("testsvc.exe").c_str());
    EXPECT_EQ(verify(given.path(), "Administrators"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(exists(copy()));
}

TEST(PasswordTestDirectory, TheSystemsOwnLookup) {
    vz::set_profile_directory_source(nullptr);
    char dir[260];
    SetLastError(0);
    DWORD rc = vz::find_test_directory(dir);
    char expected[260] = {};
    DWORD n = sizeof expected;
    typedef BOOL(WINAPI * profile_fn)(char *, DWORD *);
    HMODULE userenv = LoadLibraryA("userenv.dll");
    auto fn = reinterpret_cast<profile_fn>(reinterpret_cast<void *>(GetProcAddress(userenv, "GetAllUsersProfileDirectoryA")));
    ASSERT_NE(fn, nullptr);
    SetLastError(0);
    BOOL ok = fn(expected, &n);
    DWORD err = GetLastError();
    FreeLibrary(userenv);
    if (ok) {
        EXPECT_EQ(rc, 0u);
        EXPECT_STREQ(dir, expected);
    } else {
        EXPECT_EQ(rc, err ? err : vz::kNoTestDirectory);      // Wine's stub: no error code
        EXPECT_NE(rc, 0u);
    }
}

VZT_CHILD(nt4_test_directory) {
    (void)args;
    char dir[260];
    DWORD rc = vz::find_test_directory(dir);
    std::printf("%lu|%s\n", static_cast<unsigned long>(rc), dir);
    return 0;
}

TEST(PasswordTestDirectory, NT4ReadsProgramFilesDir) {
    vzt::ChildResult r = vzt::run_child("nt4_test_directory", {}, {{"ORVENT_FORCE_PLATFORM", "NT4"}});
    std::vector<BYTE> data;
    DWORD type = 0;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                 "ProgramFilesDir", &type, &data));
    std::string expected(reinterpret_cast<const char *>(data.data()));
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(out, "0|" + expected);
}

// The copy's protected DACL: LocalSystem and Administrators full control,
// EVERYONE read and execute, nothing inherited.
TEST(PasswordTestCopy, ProtectedCopy) {
    vzt::TempDir from, to;
    vzt::write_file(from.file("testsvc.exe"), "image");
    SetFileAttributesA(from.file("testsvc.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    std::string dst = to.file("testsvc.exe");
    ASSERT_EQ(vz::place_protected_copy(from.file("testsvc.exe").c_str(), dst.c_str()), 0u);
    EXPECT_EQ(vzt::read_file(dst), "image");
    EXPECT_EQ(GetFileAttributesA(dst.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Wine keeps file DACLs as permission bits only: the entries are checked
    // on the list that is applied.
    PACL dacl = nullptr;
    ASSERT_EQ(vz::make_test_copy_dacl(&dacl), 0u);
    struct Want {
        WELL_KNOWN_SID_TYPE sid;
        ACCESS_MASK mask;
    } want[] = {{WinLocalSystemSid, FILE_ALL_ACCESS},
                {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                {WinWorldSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
    ASSERT_EQ(dacl->AceCount, 3);
    for (DWORD i = 0; i < 3; ++i) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void **>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags, 0);
        bool matched = false;
        for (const auto &w : want)
            if (IsWellKnownSid(&ace->SidStart, w.sid)) {
                matched = true;
                EXPECT_EQ(ace->Mask, w.mask) << i;
            }
        EXPECT_TRUE(matched) << i;
    }
    LocalFree(dacl);
    EXPECT_EQ(vz::delete_test_copy(dst.c_str()), 0u);
    EXPECT_FALSE(exists(dst));
    // A source that is missing leaves nothing behind.
    EXPECT_EQ(vz::place_protected_copy(from.file("missing.exe").c_str(), dst.c_str()),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(exists(dst));
}

} // namespace
