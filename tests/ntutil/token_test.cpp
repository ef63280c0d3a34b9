// The current token, the user SID and groups, the well-known SID table, the
// public security attributes, privileges and the administrator verdict.
#include "vztest.h"
#include "ntutil/security.h"
#include "ntutil/wellknown_identity.h"
#include <aclapi.h>
#include <sddl.h>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks what the library reports about the running process against direct platform calls: its
// token, user, groups, privileges, well-known SIDs and shared security attributes. Several results
// are kept for the life of the process and handed out as the same pointer each time, so the tests
// compare addresses and do not free them. Token handles and nt_query_token_info buffers belong to
// the caller, who closes or frees them. Because kept values cannot be reset here, tests that need
// a first use or another configuration run in a child process.
std::string text_of(PSID sid) {
    char buf[200];
    return sid && nt_sid_to_str(sid, buf, sizeof buf) ? std::string(buf) : std::string("(null)");
}

// The process token's user SID as text, read directly.
std::string process_user_text() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    // TOKEN_USER is followed in the buffer by the SID it points to, at most 68 bytes, so 256 bytes
    // are enough without a size query.
    BYTE buf[256];
    DWORD len = 0;
    std::string out;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len)) {
        char *text = nullptr;
        if (ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buf)->User.Sid, &text)) {
            out = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return out;
}

TEST(Token, UserSidIsTheTokensAndKept) {
    PSID a = nullptr, b = nullptr;
    ASSERT_EQ(nt_get_user_sid(&a), 1);
    ASSERT_EQ(nt_get_user_sid(&b), 1);
    // Equal addresses, not just equal SIDs: the second call returns the kept one, which callers
    // must not free.
    EXPECT_EQ(a, b);
    EXPECT_EQ(text_of(a), process_user_text());
    EXPECT_EQ(nt_get_user_sid(nullptr), 0);
}

TEST(Token, QueryTokenInfo) {
    HANDLE token = nt_current_token();
    ASSERT_NE(token, nullptr);
    void *info = nullptr;
    ASSERT_EQ(nt_query_token_info(TokenStatistics, token, &info), 0u);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(reinterpret_cast<TOKEN_STATISTICS *>(info)->TokenType, TokenPrimary);
    free(info);
    // A handle that is not a token: the size query fails with another error.
    vzt::TraceCapture cap;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Starts non-null so that the check below shows the failed query cleared it, leaving the
    // caller nothing to free.
    info = reinterpret_cast<void *>(1);
    EXPECT_NE(nt_query_token_info(TokenUser, event, &info), 0u);
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(cap.contains("NT_TRACE: Call to GetTokenInformation() at nt\\lib\\ntutil\\"));
    CloseHandle(event);
    CloseHandle(token);
}

TEST(Token, ImpersonationTokenIsTheCurrentOne) {
    // Gives this thread an impersonation token of its own, which nt_current_token must prefer over
    // the process token. RevertToSelf removes it again, so later tests on this thread see the
    // primary token.
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    HANDLE token = nt_current_token();
    ASSERT_NE(token, nullptr);
    TOKEN_TYPE type;
    DWORD len = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenType, &type, sizeof type, &len));
    EXPECT_EQ(type, TokenImpersonation);
    CloseHandle(token);
    RevertToSelf();
    token = nt_current_token();
    ASSERT_TRUE(GetTokenInformation(token, TokenType, &type, sizeof type, &len));
    EXPECT_EQ(type, TokenPrimary);
    CloseHandle(token);
}

TEST(Token, GroupsAndAdministratorVerdict) {
    const TOKEN_GROUPS *groups = nt_token_groups();
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups, nt_token_groups());
    // The verdict matches the platform's own membership check.
    BOOL member = FALSE;
    // A null token makes the platform check the calling thread's effective identity, and only an
    // enabled group counts, as in groups_hold_enabled.
    ASSERT_TRUE(CheckTokenMembership(nullptr, nt_well_known_sid(NT_WKS_ADMINISTRATORS), &member));
    EXPECT_EQ(varuzav_is_administrator(), member ? 1 : 0);
    // Asked a second time, so that an answer kept from the first call is compared too.
    EXPECT_EQ(varuzav_is_administrator(), member ? 1 : 0);
}

TEST(Token, DenyOnlyMembershipIsNotEnough) {
    PSID admins = nt_well_known_sid(NT_WKS_ADMINISTRATORS);
    PSID users = nullptr;
    ConvertStringSidToSidA("S-1-5-32-545", &users);
    // TOKEN_GROUPS declares room for a single entry, so this struct repeats its layout with two
    // and is cast to it below.
    struct {
        DWORD count;
        SID_AND_ATTRIBUTES g[2];
    } list = {2, {{users, SE_GROUP_ENABLED | SE_GROUP_MANDATORY}, {admins, SE_GROUP_USE_FOR_DENY_ONLY}}};
    const TOKEN_GROUPS *tg = reinterpret_cast<const TOKEN_GROUPS *>(&list);
    EXPECT_FALSE(vz::groups_hold_enabled(tg, admins));
    // The enabled bit alone is enough; the mandatory bit that the first entry carries is not
    // required.
    list.g[1].Attributes = SE_GROUP_ENABLED;
    EXPECT_TRUE(vz::groups_hold_enabled(tg, admins));
    list.g[1].Attributes = SE_GROUP_ENABLED_BY_DEFAULT;   // present but disabled
    EXPECT_FALSE(vz::groups_hold_enabled(tg, admins));
    EXPECT_FALSE(vz::groups_hold_enabled(nullptr, admins));
    LocalFree(users);
}

TEST(WellKnown, FixedEntries) {
    // Indexed by the NT_WKS_ constants, so the order matters. A null marks an entry whose SID is
    // not checked against fixed text here, such as the logon SID, and the loop skips it.
    const char *want[NT_WKS_COUNT] = {
        "S-1-1-0", nullptr, "S-1-3-0", "S-1-3-1", "S-1-5-32-544", "S-1-5-18", "S-1-5-2",
        "S-1-5-3", "S-1-5-4", "S-1-5-6", "S-1-5-11", "S-1-2-0", nullptr, nullptr, nullptr,
        nullptr, "S-1-5-32", nullptr, "S-1-5-1", "S-1-5-7", "S-1-5-8", "S-1-5-9", "S-1-5-10",
        "S-1-5-12", "S-1-5-13", "S-1-5-32-547", "S-1-0-0",
    };
    for (int i = 0; i < NT_WKS_COUNT; ++i) {
        if (!want[i]) continue;
        PSID sid = nt_well_known_sid(i);
        ASSERT_NE(sid, nullptr) << i;
        EXPECT_TRUE(IsValidSid(sid)) << i;
        EXPECT_EQ(text_of(sid), want[i]) << i;
        EXPECT_EQ(nt_well_known_sid(i), sid) << i;
    }
    // The table has 27 entries, 0 to 26, so 27 is the first index past the end.
    EXPECT_EQ(nt_well_known_sid(27), nullptr);
    EXPECT_EQ(nt_well_known_sid(-1), nullptr);
    EXPECT_EQ(nt_builtin_domain_sid(), nt_well_known_sid(NT_WKS_BUILTIN_DOMAIN));
}

TEST(WellKnown, LogonSidIsTheTokensLogonGroup) {
    const TOKEN_GROUPS *groups = nt_token_groups();
    ASSERT_NE(groups, nullptr);
    PSID expected = nullptr;
    // SE_GROUP_LOGON_ID is made of two bits, so the masked value is compared with the whole
    // constant; a test for non-zero would accept either bit alone.
    for (DWORD i = 0; i < groups->GroupCount && !expected; ++i)
        if ((groups->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID)
            expected = groups->Groups[i].Sid;
    PSID logon = nt_well_known_sid(NT_WKS_LOGON);
    // A token may carry no logon group, and then the entry must be null rather than some other
    // SID.
    if (!expected) {
        EXPECT_EQ(logon, nullptr);
    } else {
        ASSERT_NE(logon, nullptr);
        EXPECT_TRUE(EqualSid(logon, expected));
        EXPECT_NE(logon, expected);   // a copy of its own
        EXPECT_EQ(nt_well_known_sid(NT_WKS_LOGON), logon);
    }
}

// The identity entries in a fresh process: the product group follows the
// installation configuration (LocalSystem in the entry-level edition).
VZT_CHILD(product_group_entry) {
    (void)args;
    // text_of gives "(null)" for a missing entry, so the parent can tell from the output that
    // there was none.
    std::printf("group=%s\n", text_of(nt_well_known_sid(NT_WKS_PRODUCT_GROUP)).c_str());
    return 0;
}

TEST(WellKnown, ProductGroupEntry) {
    vzt::RegistrySandbox sandbox;
    const char *root = "Software\\Orvent\\Zelcor\\CurrentVersion";
    vzt::ChildResult r = vzt::run_child("product_group_entry");
    EXPECT_NE(r.output.find("group=(null)"), std::string::npos) << r.output;
    // Written before the second child starts. Each child looks up the entry anew, so an answer
    // from the first run cannot hide the change.
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root, "InstallConfiguration", 0x201);
    r = vzt::run_child("product_group_entry");
    EXPECT_NE(r.output.find("group=S-1-5-18"), std::string::npos) << r.output;
}

TEST(WellKnown, ConcurrentFirstUseAgrees) {
    // Runs in a child because earlier tests in this process may already have filled the kept
    // values, and then no first use would be left to race for.
    vzt::ChildResult r = vzt::run_child("concurrent_first_use");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

VZT_CHILD(concurrent_first_use) {
    (void)args;
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and the slots are read after the joins, so the arrays
    // need no lock.
    PSID user[kThreads] = {}, logon[kThreads] = {};
    const TOKEN_GROUPS *groups[kThreads] = {};
    SECURITY_ATTRIBUTES *sa[kThreads] = {};
    int admin[kThreads] = {};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            // Holds each thread until all eight have started, so that the first calls overlap as
            // much as possible.
            while (ready.load() < kThreads) {}
            nt_get_user_sid(&user[t]);
            groups[t] = nt_token_groups();
            logon[t] = nt_well_known_sid(NT_WKS_LOGON);
            sa[t] = nt_public_security_attributes();
            admin[t] = varuzav_is_administrator();
        });
    for (auto &th : threads) th.join();
    // Thread 0 is the reference. Two threads that each built and kept their own copy would show up
    // as different addresses.
    for (int t = 1; t < kThreads; ++t) {
        if (user[t] != user[0] || groups[t] != groups[0] || logon[t] != logon[0] ||
            sa[t] != sa[0] || admin[t] != admin[0]) {
            std::printf("thread %d disagrees\n", t);
            return 1;
        }
    }
    // Exit code 1 means disagreement and 2 a missing result. The logon SID is left out because it
    // may rightly be null, and the administrator verdict because 0 is a valid answer.
    return user[0] && groups[0] && sa[0] ? 0 : 2;
}

TEST(PublicSecurity, ExplicitDaclInsteadOfNull) {
    SECURITY_ATTRIBUTES *sa = nt_public_security_attributes();
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa, nt_public_security_attributes());
    EXPECT_EQ(sa->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(sa->bInheritHandle);
    // Both flags start at the opposite of the expected value, so the checks pass only if the call
    // wrote them.
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sa->lpSecurityDescriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    ASSERT_NE(dacl, nullptr);
    ASSERT_EQ(dacl->AceCount, 3);
    // The order counts, as entry i is compared with row i. The generic bits are still unmapped
    // here because the list has not yet been applied to an object.
    struct { const char *sid; DWORD mask; } want[] = {
        {"S-1-1-0", GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | SYNCHRONIZE},
        {"S-1-5-32-544", GENERIC_ALL},
        {"S-1-5-18", GENERIC_ALL},
    };
    for (DWORD i = 0; i < 3; ++i) {
        void *ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // SidStart is the first four bytes of a SID stored inside the entry, so its address serves
        // as the PSID.
        EXPECT_EQ(text_of(&allowed->SidStart), want[i].sid);
        EXPECT_EQ(allowed->Mask, want[i].mask);
        // Nobody else may change the list or the owner, or delete.
        if (i == 0) {
            EXPECT_EQ(allowed->Mask & (WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_ALL), 0u);
        }
    }
}

TEST(PublicSecurity, ObjectsCreatedWithItAreUsable) {
    char name[64];
    // The process ID keeps runs at the same time from opening each other's mutex.
    std::snprintf(name, sizeof name, "vz_h4_pubsec_%lu", GetCurrentProcessId());
    HANDLE m = CreateMutexA(nt_public_security_attributes(), FALSE, name);
    ASSERT_NE(m, nullptr);
    HANDLE again = OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name);
    EXPECT_NE(again, nullptr);
    if (again) {
        // The mutex was created without an owner, so the wait is granted at once; the timeout only
        // keeps a failure from hanging the test.
        EXPECT_EQ(WaitForSingleObject(again, 1000), WAIT_OBJECT_0);
        ReleaseMutex(again);
        CloseHandle(again);
    }
    // The object's DACL is the explicit one, not a null list.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetSecurityInfo(m, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_NE(dacl, nullptr);
    if (dacl) {
        EXPECT_EQ(dacl->AceCount, 3);
    }
    // dacl points into this descriptor, so it is released only after the last use of dacl and dacl
    // is not freed itself.
    LocalFree(sd);
    CloseHandle(m);
}

TEST(Privileges, HeldAndNotHeld) {
    HANDLE token = nt_current_token();
    ASSERT_NE(token, nullptr);
    void *info = nullptr;
    ASSERT_EQ(nt_query_token_info(TokenPrivileges, token, &info), 0u);
    auto *privs = static_cast<TOKEN_PRIVILEGES *>(info);
    ASSERT_GT(privs->PrivilegeCount, 0u);
    char name[64];
    DWORD len = sizeof name;
    // Takes the first privilege the token lists and turns its LUID into a name, so the test does
    // not depend on which privileges the account has.
    ASSERT_TRUE(LookupPrivilegeNameA(nullptr, &privs->Privileges[0].Luid, name, &len));
    EXPECT_EQ(nt_token_has_privilege(name), 1) << name;
    free(info);
    CloseHandle(token);

    vzt::TraceCapture cap;
    EXPECT_EQ(nt_token_has_privilege("SeNoSuchPrivilegeVz"), 0);
    EXPECT_TRUE(cap.contains("NT_TRACE: Call to LookupPrivilegeValue() at nt\\lib\\ntutil\\"));
    // The failure comes back as the Win32 error code itself, while success is 0, as the next test
    // relies on.
    EXPECT_EQ(nt_enable_privilege("SeNoSuchPrivilegeVz", 1), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
}

TEST(Privileges, EnableAndDisable) {
    // Toggle a privilege the token holds and check the token afterwards.
    const char *name = SE_SHUTDOWN_NAME;
    if (!nt_token_has_privilege(name)) GTEST_SKIP() << "token lacks " << name;
    // Opens and reads the token anew on each call, so it sees the present state and not an earlier
    // copy. If the query gives no data the loop does not run and the answer is false.
    auto enabled = [name]() {
        LUID luid;
        LookupPrivilegeValueA(nullptr, name, &luid);
        HANDLE token = nt_current_token();
        void *info = nullptr;
        nt_query_token_info(TokenPrivileges, token, &info);
        CloseHandle(token);
        auto *p = static_cast<TOKEN_PRIVILEGES *>(info);
        bool on = false;
        for (DWORD i = 0; p && i < p->PrivilegeCount; ++i)
            if (p->Privileges[i].Luid.LowPart == luid.LowPart &&
                p->Privileges[i].Luid.HighPart == luid.HighPart)
                on = (p->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
        free(info);
        return on;
    };
    // The change is made to the token and would outlast this test, so the first state is noted
    // here and put back at the end.
    bool before = enabled();
    EXPECT_EQ(nt_enable_privilege(name, 1), 0u);
    EXPECT_TRUE(enabled());
    EXPECT_EQ(nt_enable_privilege(name, 0), 0u);
    EXPECT_FALSE(enabled());
    nt_enable_privilege(name, before ? 1 : 0);
}

} // namespace
