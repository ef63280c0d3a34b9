// The account exports called by name: the password test end to end with
// the real service manager and testsvc.exe (the test directory from the
// NT 4 setting "ProgramFilesDir", as Wine's All Users profile lookup is a
// stub), and what Wine does for real: the computer name, lookups of
// built-in groups, the profile stub, universal names of local paths and a
// domain enumeration that ends cleanly.
//
// Isolation: the service manager is shared by every test program of both
// architectures: the tests hold vzt::ServiceManagerLock; the password test
// runs in child processes (the platform is decided once per process).
#include "byname.h"
#include "service_lock.h"
#include "vztest.h"
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

typedef DWORD (*verify_fn)(const char *, const char *, const char *, const char *);
typedef int (*in_domain_fn)(const char *);
typedef int (*exists_fn)(const char *, const char *, int *);
typedef DWORD (*change_fn)(const char *, const char *, const char *);
typedef DWORD (*unc_fn)(char *);
typedef int (*enum_fn)(char *, void **);

std::string program_files() {
    std::vector<BYTE> data;
    DWORD type = 0;
    if (!vzt::reg_get_raw(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                          "ProgramFilesDir", &type, &data) || data.empty())
        return "";
    return reinterpret_cast<const char *>(data.data());
}

std::string account() {
    char user[256];
    DWORD n = sizeof user;
    GetUserNameA(user, &n);
    return std::string(".\\") + user;
}

// verify DIR GROUP: prints "RESULT|SEEN" where SEEN says whether the copy
// in the test directory existed, writable only as this process saw it,
// while the test ran.
VZT_CHILD(verify_password) {
    auto verify = byname::fn<verify_fn>("varuzav_verify_user_password");
    std::string copy = program_files() + "\\testsvc.exe";
    std::atomic<bool> stop{false}, seen{false};
    std::thread watch([&] {
        while (!stop) {
            DWORD a = GetFileAttributesA(copy.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_READONLY)) seen = true;
            Sleep(2);
        }
    });
    DWORD rc = verify ? verify(args[0].c_str(), account().c_str(), args[1].c_str(), "Pw-by-name")
                      : 0xFFFFFFFF;
    stop = true;
    watch.join();
    std::printf("%lu|%d\n", static_cast<unsigned long>(rc), seen ? 1 : 0);
    return 0;
}

DWORD handle_count() {
    DWORD n = 0, flags = 0;
    for (ULONG_PTR v = 4; v < 0x10000; v += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    return n;
}

// Repeated password tests and account calls (success and failure paths)
// leave the handle count where it was: prints the growth.
VZT_CHILD(account_handles) {
    (void)args;
    auto verify = byname::fn<verify_fn>("varuzav_verify_user_password");
    auto user_exists = byname::fn<exists_fn>("varuzav_does_user_exist");
    typedef int (*member_fn)(const char *, const char *, const char *, int *);
    typedef int (*right_fn)(const char *, const char *, int *);
    auto member = byname::fn<member_fn>("varuzav_is_user_in_group");
    auto right = byname::fn<right_fn>("varuzav_has_logon_svc_right");
    auto unc = byname::fn<unc_fn>("varuzav_unc_from_dmpath");
    if (!verify || !user_exists || !member || !right || !unc) return 1;
    std::string given = vzt::self_dir();
    given.pop_back();
    auto round = [&] {
        int status = 0;
        verify(given.c_str(), account().c_str(), "Administrators", "pw");
        verify(given.c_str(), account().c_str(), "NoSuchGroupAnywhere", "pw");
        verify("C:\\no-such-dir", account().c_str(), "Administrators", "pw");
        user_exists(".", "no-such-account-anywhere", &status);
        member(".", account().c_str() + 2, "Administrators", &status);
        right(".", account().c_str() + 2, &status);
        char path[260] = "C:\\windows";
        unc(path);
    };
    round();                     // caches and modules loaded once
    DWORD before = handle_count();
    for (int i = 0; i < 3; ++i) round();
    DWORD after = handle_count();
    std::printf("%ld\n", static_cast<long>(after) - static_cast<long>(before));
    return 0;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

TEST(AccountsByName, PasswordTestWithTheRealServiceManager) {
    vzt::ServiceManagerLock lock;
    ASSERT_TRUE(vzt::warm_up_service_manager(vzt::self_dir() + "testsvc.exe"));
    std::string dir = program_files();
    ASSERT_FALSE(dir.empty());
    std::string copy = dir + "\\testsvc.exe";
    DeleteFileA(copy.c_str());
    std::map<std::string, std::string> nt4 = {{"ORVENT_FORCE_PLATFORM", "NT4"}};
    std::string given = vzt::self_dir();
    given.pop_back();
    // A group the account is in, and one it is not in.
    vzt::ChildResult r = vzt::run_child("verify_password", {given, "Administrators"}, nt4);
    EXPECT_EQ(trimmed(r.output), "0|1");
    EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES) << "the copy must be gone";
    r = vzt::run_child("verify_password", {given, "NoSuchGroupAnywhere"}, nt4);
    EXPECT_EQ(trimmed(r.output), "1321|1");
    EXPECT_EQ(GetFileAttributesA(copy.c_str()), INVALID_FILE_ATTRIBUTES);
    // Without the setting the test directory is the All Users profile
    // directory: Wine's lookup is a stub that fails without an error code,
    // which must never read as a proven password.
    r = vzt::run_child("verify_password", {given, "Administrators"});
    std::string out = trimmed(r.output);
    EXPECT_NE(out.substr(0, 2), "0|") << out;
    EXPECT_EQ(out.substr(out.size() - 2), "|0") << "nothing may be copied: " << out;
    // No handle is left behind on any of these paths.
    r = vzt::run_child("account_handles", {}, nt4);
    EXPECT_EQ(trimmed(r.output), "0");
}

TEST(AccountsByName, WhatWineDoesForReal) {
    auto in_domain = byname::fn<in_domain_fn>("varuzav_in_domain");
    auto group_exists = byname::fn<exists_fn>("varuzav_does_group_exist");
    auto user_exists = byname::fn<exists_fn>("varuzav_does_user_exist");
    auto add_member = byname::fn<change_fn>("varuzav_add_user_to_group");
    auto unc = byname::fn<unc_fn>("varuzav_unc_from_dmpath");
    auto enum_domains = byname::fn<enum_fn>("varuzav_enum_domains");
    ASSERT_TRUE(in_domain && group_exists && user_exists && add_member && unc && enum_domains);

    char computer[64];
    DWORD n = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &n));
    std::string lower = computer;
    for (auto &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(in_domain(lower.c_str()), 0);
    EXPECT_EQ(in_domain("."), 1);

    // BUILTIN\Administrators is a local group: not a group here, and not a user.
    int status = -1;
    EXPECT_EQ(group_exists("BUILTIN", "Administrators", &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(user_exists("BUILTIN", "Administrators", &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(add_member("BUILTIN", "Administrators", "Users"), static_cast<DWORD>(ERROR_NO_SUCH_USER));
    EXPECT_EQ(user_exists(".", "no-such-account-anywhere", &status), 0);
    EXPECT_EQ(status, ERROR_NONE_MAPPED);

    char path[260] = "\\\\server\\share\\dir";
    EXPECT_EQ(unc(path), 0u);
    EXPECT_STREQ(path, "\\\\server\\share\\dir");
    std::strcpy(path, "C:\\windows");
    EXPECT_NE(unc(path), 0u);
    EXPECT_STREQ(path, "C:\\windows");

    // However many domains there are, the enumeration ends and a state
    // passed again after the end answers 0.
    char name[256];
    void *state = nullptr;
    int count = 0;
    while (enum_domains(name, &state) && count < 100) ++count;
    EXPECT_LT(count, 100);
    EXPECT_EQ(enum_domains(name, &state), 0);
    EXPECT_EQ(enum_domains(name, &state), 0);
}

TEST(AccountsByName, Zcadmin) {
    std::string tool = "\"" + vzt::self_dir() + "zcadmin.exe\"";
    struct Case {
        const char *args;
        DWORD exit_code;
        const char *output;
    } cases[] = {
        {" group exists BUILTIN Administrators", 0, "group BUILTIN\\Administrators: no"},
        {" account exists . no-such-account-anywhere", 0, "account .\\no-such-account-anywhere: no"},
        {" member add BUILTIN Administrators Users", 1, "(error 1317)"},
        {" unc C:\\windows", 1, "unc C:\\windows: "},
        {" unc \\\\server\\share", 0, "\\\\server\\share"},
        {" domains", 0, "domains "},
        {" member test . someone", 2, "usage: zcadmin member test: missing GROUP"},
        {" verify-password C:\\dir nobackslash", 2, "DOMAIN\\USER"},
        {" right frobnicate . someone", 2, "unknown subcommand 'frobnicate'"},
    };
    for (const auto &c : cases) {
        vzt::ChildResult r = vzt::run_command(tool + c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.output), std::string::npos) << c.args << "\n" << r.output;
    }
}

} // namespace
