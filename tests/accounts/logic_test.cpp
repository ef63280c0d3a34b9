// The pure logic of the account operations.
#include <gtest/gtest.h>
#include <string>
#include "accounts/account_logic.h"

namespace {

// Checks the helpers behind the account calls with fixed inputs and no simulated system: building
// a qualified name in a bounded buffer, growing a member-list request and matching the service
// logon right.
TEST(AccountLogic, QualifiedNames) {
    char out[16];
    EXPECT_EQ(vz::format_qualified_name("DOM", "joe", out, sizeof out), 0u);
    EXPECT_STREQ(out, "DOM\\joe");
    // A null domain leaves the backslash out while an empty one keeps it, so the two are not
    // interchangeable.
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
    // The step limit keeps a growth that never refuses from hanging the test.
    int steps = 0;
    while (r.grow(0) && steps < 5000) ++steps;
    EXPECT_LT(steps, 5000);
    EXPECT_LE(r.bytes(), vz::MemberRequest::kCeiling);
}

TEST(AccountLogic, ServiceLogonRightIsExact) {
    const wchar_t r[] = L"SeServiceLogonRight";
    // The length is in bytes: 19 characters of 2 bytes make 38, and 36 would drop the last letter.
    EXPECT_TRUE(vz::is_service_logon_right(r, 38));
    EXPECT_FALSE(vz::is_service_logon_right(r, 36));
    EXPECT_FALSE(vz::is_service_logon_right(L"SeServiceLogonRighT", 38));
    EXPECT_FALSE(vz::is_service_logon_right(nullptr, 0));
}

} // namespace
