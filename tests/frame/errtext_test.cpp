// Error texts: system table, message modules and the fallback.
#include "vztest.h"
#include "varuzav.h"
#include "frame/errtext.h"
#include <cstring>

namespace {

TEST(ErrorText, SystemCodeWithoutTrailingNewline) {
    char buf[256];
    std::string t = nt_get_error_text(ERROR_ACCESS_DENIED, 0, sizeof buf, buf);
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(t.find("No additional description"), std::string::npos);
    ASSERT_FALSE(t.empty());
    EXPECT_NE(t.back(), '\n');
    EXPECT_NE(t.back(), '\r');
    EXPECT_EQ(varuzav_get_error_string(buf, sizeof buf, ERROR_ACCESS_DENIED), buf);
    EXPECT_EQ(t, std::string(buf));
}

TEST(ErrorText, UnknownCodesFallBackWithTheCodeInDecimal) {
    struct Case {
        DWORD code;
        int kind;
    } cases[] = {{99999, 0}, {0x7FFFFFF0, 0}, {123456, 1}, {5, 7}, {2999, 0}, {3000, 0}};
    for (const Case &c : cases) {
        char buf[256];
        std::string t = nt_get_error_text(c.code, c.kind, sizeof buf, buf);
        // A code the system and the module may know is not checked here.
        if (t.find("No additional description") == std::string::npos) continue;
        EXPECT_EQ(t, "Error " + std::to_string(static_cast<long>(c.code)) +
                         ": No additional description available for this system error.")
            << c.code << " kind " << c.kind;
    }
    char buf[256];
    EXPECT_EQ(std::string(nt_get_error_text(99999, 4, sizeof buf, buf)),
              "Error 99999: No additional description available for this system error.");
}

TEST(ErrorText, SmallBuffersAreNeverOverrun) {
    for (DWORD size : {1u, 2u, 10u, 40u, 63u}) {
        char buf[80];
        std::memset(buf, 'Z', sizeof buf);
        nt_get_error_text(99999, 0, size, buf);
        EXPECT_LT(std::strlen(buf), size) << size;
        for (size_t i = size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'Z') << size << " at " << i;
        std::memset(buf, 'Z', sizeof buf);
        varuzav_get_lanman_error_string(buf, size, 2102);
        EXPECT_LT(std::strlen(buf), size);
        for (size_t i = size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'Z') << size << " at " << i;
    }
    // The last resort text is cut to the buffer.
    char buf[12];
    nt_get_error_text(99999, 0, sizeof buf, buf);
    EXPECT_EQ(std::strlen(buf), sizeof buf - 1);
}

TEST(ErrorText, NetworkCodesUseTheMessageModuleOrFallBack) {
    // This machine may have no network-message module: the text is then the
    // fallback, never an empty or a system-table text of another code.
    char a[256], b[256];
    std::string lan = varuzav_get_lanman_error_string(a, sizeof a, 2221);
    std::string sys = varuzav_get_error_string(b, sizeof b, 2221);   // 2100..2999: kind 1 as well
    EXPECT_FALSE(lan.empty());
    EXPECT_FALSE(sys.empty());
    if (lan.find("No additional") != std::string::npos) {
        EXPECT_EQ(lan, "Error 2221: No additional description available for this system error.");
    }
}

TEST(ErrorText, StripsOnlyAFinalLineEnd) {
    struct Case {
        const char *in, *out;
    } cases[] = {{"abc\r\n", "abc"}, {"abc\n", "abc"}, {"abc\r", "abc\r"}, {"a\r\nb", "a\r\nb"},
                 {"\n", ""}, {"", ""}, {"\r\n\r\n", "\r\n"}};
    for (const Case &c : cases) {
        char buf[16];
        std::strcpy(buf, c.in);
        vz::strip_trailing_newline(buf, std::strlen(buf));
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

} // namespace
