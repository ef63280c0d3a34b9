// The pure logic of the account operations.
#include <gtest/gtest.h>
#include <string>
#include "varuzav/account_logic.h"

namespace {

TEST(AccountLogic, QualifiedNames) {
    char out[16];
    EXPECT_EQ(vz::format_qualified_name("DOM", "joe", out, sizeof out), 0u);
    EXPECT_STREQ(out, "DOM\\joe");
    EXPECT_EQ(vz::format_qualified_name(nullptr, "joe", out, sizeof out), 0u);
    EXPECT_STREQ(out, "joe");
    EXPECT_EQ(vz::format_qualified_name("", "joe", out, sizeof out), 0u);
    EXPECT_STREQ(out, "\\joe");
    EXPECT_EQ(vz::format_qualified_name("DOMAIN", "12345678", out, sizeof out), 0u);   // 15 + NUL
    EXPECT_EQ(vz::format_qualified_name("DOMAIN", "123456789", out, sizeof out),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_STREQ(out, "");
}

TEST(AccountLogic, MemberRequestGrowth) {
    vz::MemberRequest r;
    EXPECT_EQ(r.bytes(), 1056u);
    EXPECT_TRUE(r.grow(100));         // count to the total
    EXPECT_EQ(r.bytes(), 1024u + 400);
    EXPECT_TRUE(r.grow(50));          // total not larger: base grows
    EXPECT_EQ(r.bytes(), 2048u + 400);
    r.restart();
    EXPECT_EQ(r.bytes(), 1056u);
    EXPECT_FALSE(r.grow(0xFFFFFFFF)); // past the ceiling: refused, unchanged
    EXPECT_EQ(r.bytes(), 1056u);
    int steps = 0;
    while (r.grow(0) && steps < 5000) ++steps;
    EXPECT_LT(steps, 5000);
    EXPECT_LE(r.bytes(), vz::MemberRequest::kCeiling);
}

bool test_lead(unsigned char c) { return c == 0x81; }

TEST(AccountLogic, TestExecutablePaths) {
    struct Case {
        const char *dir, *path;
    } cases[] = {
        {"C:\\Zelcor", "C:\\Zelcor\\testsvc.exe"},
        {"C:\\Zelcor\\", "C:\\Zelcor\\testsvc.exe"},
        {"", "\\testsvc.exe"},
        {"C:\\\x81\\", "C:\\\x81\\\\testsvc.exe"},     // the backslash is a trail byte
        {"C:\\\x81\\\\", "C:\\\x81\\\\testsvc.exe"},
    };
    for (const auto &c : cases) {
        char out[260];
        EXPECT_EQ(vz::test_executable_path(c.dir, out, sizeof out, test_lead), 0u) << c.dir;
        EXPECT_STREQ(out, c.path);
    }
    char small[22];
    EXPECT_EQ(vz::test_executable_path("C:\\Zelcor", small, sizeof small), 0u);
    EXPECT_EQ(vz::test_executable_path("C:\\Zelcorx", small, sizeof small),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_TRUE(vz::test_dir_fits(std::string(247, 'd').c_str()));
    EXPECT_FALSE(vz::test_dir_fits(std::string(248, 'd').c_str()));
}

TEST(AccountLogic, AccountDomainPart) {
    char d[128];
    EXPECT_EQ(vz::account_domain_part("DOM\\svc", d), 0u);
    EXPECT_STREQ(d, "DOM");
    EXPECT_EQ(vz::account_domain_part(".\\svc", d), 0u);
    EXPECT_STREQ(d, ".");
    EXPECT_EQ(vz::account_domain_part("a\\b\\c", d), 0u);
    EXPECT_STREQ(d, "a");
    EXPECT_EQ(vz::account_domain_part("svc", d), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(vz::account_domain_part(nullptr, d), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::string a = "D\\" + std::string(125, 'u');
    EXPECT_EQ(vz::account_domain_part(a.c_str(), d), 0u);
    a += "u";
    EXPECT_EQ(vz::account_domain_part(a.c_str(), d), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
}

TEST(AccountLogic, ServiceLogonRightIsExact) {
    const wchar_t r[] = L"SeServiceLogonRight";
    EXPECT_TRUE(vz::is_service_logon_right(r, 38));
    EXPECT_FALSE(vz::is_service_logon_right(r, 36));
    EXPECT_FALSE(vz::is_service_logon_right(L"SeServiceLogonRighT", 38));
    EXPECT_FALSE(vz::is_service_logon_right(nullptr, 0));
}

} // namespace
