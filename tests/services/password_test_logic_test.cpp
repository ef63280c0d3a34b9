// The pure logic of the password test.
#include <gtest/gtest.h>
#include <string>
#include "services/password_test_logic.h"

namespace {

bool test_lead(unsigned char c) { return c == 0x81; }

TEST(PasswordTestLogic, TestExecutablePaths) {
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

TEST(PasswordTestLogic, AccountDomainPart) {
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

} // namespace
