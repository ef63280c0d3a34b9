// SID text both ways, SID arithmetic and name qualification.
#include "vztest.h"
#include "ntutil/security.h"
#include <sddl.h>
#include <cstring>
#include <random>
#include <string>

namespace {

// Checks SID parsing and printing, building and splitting of SIDs, and the joining of a domain to
// a name. text_of turns a SID back into text so that results compare as strings, and a failed
// conversion gives "(fail)", which matches no expected text. The way to release a SID depends on
// where it came from: nt_sid_from_str results go to FreeSid, PlatformSid uses LocalFree, and
// nt_sid_append_rid and nt_sid_domain_part results go to free. Swapping these would hand memory to
// the wrong allocator.
std::string text_of(PSID sid) {
    char buf[NT_SID_MAX_BYTES * 4];
    return nt_sid_to_str(sid, buf, sizeof buf) ? std::string(buf) : std::string("(fail)");
}

// A SID from its text through the platform, freed with LocalFree.
struct PlatformSid {
    PSID sid = nullptr;
    // A text the platform rejects leaves sid null, which LocalFree accepts, so tests that depend
    // on the SID must check it themselves.
    explicit PlatformSid(const char *text) { ConvertStringSidToSidA(text, &sid); }
    ~PlatformSid() { LocalFree(sid); }
};

TEST(SidText, ParsesEveryAcceptedFieldForm) {
    struct { const char *text; const char *want; } ok[] = {
        {"S-1-5-32-544", "S-1-5-32-544"},
        {"S-1-0x5-32-544", "S-1-5-32-544"},
        {"S-0x1-5-0x20-01040", "S-1-5-32-544"},        // hexadecimal and octal fields
        {"S-1-5-21-1-2-3-500", "S-1-5-21-1-2-3-500"},
        {"S-1-1-0", "S-1-1-0"},
        {"S-1-5", "S-1-5"},
        {"S-1-255-4294967295", "S-1-255-4294967295"},
        {"s-1-5-18", "S-1-5-18"},                       // the first field is not examined
        {"S-1-5-1-2-3-4-5-6-7-8", "S-1-5-1-2-3-4-5-6-7-8"},
    };
    for (const auto &c : ok) {
        PSID sid = nullptr;
        ASSERT_EQ(nt_sid_from_str(c.text, &sid), 0) << c.text;
        EXPECT_EQ(text_of(sid), c.want) << c.text;
        FreeSid(sid);
    }
    const char *bad[] = {
        "S-2-5-32",                  // revision not 1
        "S-1-256-1",                 // authority too large
        "S-1-5-1-2-3-4-5-6-7-8-9",   // nine sub-authorities
        "S-1", "S", "", "S-1-", "S-1-5-", "S-1--5", "S-1-5-x", "S-1-5-0x", "S-1-5-08",
        "S-1-5-4294967296", "S-1-5- 1", "S-1-5-+1",
    };
    for (const char *t : bad) {
        // The output starts as a non-null marker, so the null check below proves that a refused
        // text clears it.
        PSID sid = reinterpret_cast<PSID>(1);
        EXPECT_EQ(nt_sid_from_str(t, &sid), -1) << t;
        EXPECT_EQ(sid, nullptr) << t;
    }
    // 99 characters are accepted, 100 refused.
    std::string t99 = "S-1-5-" + std::string(93, '0');
    // The prefix is 6 characters, and 6 + 93 = 99. The last field is all zeros, so its value stays
    // in range and only the length can cause the refusal.
    ASSERT_EQ(t99.size(), 99u);
    PSID sid = nullptr;
    EXPECT_EQ(nt_sid_from_str(t99.c_str(), &sid), 0);
    FreeSid(sid);
    EXPECT_EQ(nt_sid_from_str((t99 + "0").c_str(), &sid), -1);
    EXPECT_EQ(nt_sid_from_str(nullptr, &sid), -1);
    EXPECT_EQ(nt_sid_from_str("S-1-5-18", nullptr), -1);
}

TEST(SidText, ParserFuzzStaysInsideItsInput) {
    // Random and truncated texts, each copied into an exactly sized heap block
    // without a terminator, so that a read past the end is caught by the
    // heap checks (and the answer must not depend on what follows).
    std::mt19937 rng(42);
    // The list holds mostly characters that are legal in some field, so random texts often get
    // past the first checks. The index below uses sizeof minus one to keep the terminating NUL
    // out.
    const char chars[] = "S-0123456789xXabcdefABCDEF-- ";
    const char *seeds[] = {"S-1-5-21-3623811015-3361044348-30300820-1013", "S-1-0x5-32-544",
                           "S-1-5-1-2-3-4-5-6-7-8"};
    for (int i = 0; i < 30000; ++i) {
        std::string s;
        if (i % 3 == 0) {
            s = seeds[rng() % 3];
            // The modulus is size + 1, so the cut can leave anything from an empty text to the
            // whole seed.
            s.resize(rng() % (s.size() + 1));
        } else {
            s.resize(rng() % 40);
            for (char &c : s) c = chars[rng() % (sizeof chars - 1)];
        }
        std::unique_ptr<char[]> exact(new char[s.size() ? s.size() : 1]);
        std::memcpy(exact.get(), s.data(), s.size());
        vz::ParsedSid a, b;
        bool ra = vz::parse_sid_text(exact.get(), s.size(), &a);
        // The same text is parsed again with "-7-7" behind it but with the old length. A parser
        // that read on would find two more fields and give a different count.
        std::string padded = s + "-7-7";
        bool rb = vz::parse_sid_text(padded.data(), s.size(), &b);
        ASSERT_EQ(ra, rb) << s;
        if (ra) {
            ASSERT_LE(a.count, 8u);
            ASSERT_EQ(a.count, b.count);
            // The whole array is compared, including entries past count, so those must also come
            // out the same in both runs.
            ASSERT_EQ(std::memcmp(a.sub, b.sub, sizeof a.sub), 0);
        }
    }
}

TEST(SidText, ToStrIsBounded) {
    PlatformSid sid("S-1-5-21-1-2-3-1000");
    char buf[32];
    std::memset(buf, 'Z', sizeof buf);
    // With 10 bytes the text is cut to 9 characters plus the NUL at index 9, so the marker at
    // index 10 must survive.
    EXPECT_EQ(nt_sid_to_str(sid.sid, buf, 10), buf);
    EXPECT_STREQ(buf, "S-1-5-21-");
    EXPECT_EQ(std::strlen(buf), 9u);
    EXPECT_EQ(buf[10], 'Z');
    EXPECT_EQ(nt_sid_to_str(sid.sid, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "S-1-5-21-1-2-3-1000");

    vzt::TraceCapture cap;
    unsigned char garbage[8] = {9, 0, 0, 0, 0, 0, 0, 0};   // revision 9: not a SID
    EXPECT_EQ(nt_sid_to_str(garbage, buf, sizeof buf), nullptr);
    EXPECT_TRUE(cap.contains("NTX_TRACE: Call to ConvertSidToStringSid() at nt\\lib\\ntutilx\\"))
        << (cap.lines().empty() ? "" : cap.lines()[0]);
}

TEST(SidArithmetic, AppendRid) {
    PlatformSid domain("S-1-5-21-1-2-3");
    PSID user = nt_sid_append_rid(domain.sid, 1000);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(text_of(user), "S-1-5-21-1-2-3-1000");
    EXPECT_EQ(text_of(domain.sid), "S-1-5-21-1-2-3");
    free(user);

    // Fifteen sub-authorities is the platform's limit for a SID, so there is no room for another.
    PlatformSid fifteen("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15");
    EXPECT_EQ(nt_sid_append_rid(fifteen.sid, 1), nullptr);
    PlatformSid fourteen("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14");
    ASSERT_NE(fourteen.sid, nullptr);
    ASSERT_NE(fifteen.sid, nullptr);
    PSID full = nt_sid_append_rid(fourteen.sid, 15);
    ASSERT_NE(full, nullptr);
    // A full SID is an 8-byte header plus 15 sub-authorities of 4 bytes, 68 in all, which ties
    // NT_SID_MAX_BYTES to the longest result.
    EXPECT_EQ(GetLengthSid(full), static_cast<DWORD>(NT_SID_MAX_BYTES));
    free(full);
    EXPECT_EQ(nt_sid_append_rid(nullptr, 1), nullptr);
    unsigned char garbage[12] = {7, 1};
    EXPECT_EQ(nt_sid_append_rid(garbage, 1), nullptr);
}

TEST(SidArithmetic, DomainAccounts) {
    // min_count is the least number of sub-authorities: S-1-5-21-1-2-3-500 has five, so it passes
    // with 5 and fails with 6. Count alone is not enough, since S-1-5-18 and S-1-16-21-1 fail with
    // a minimum of 1.
    struct { const char *text; int min_count; int want; } cases[] = {
        {"S-1-5-21-1-2-3-500", 2, 1}, {"S-1-5-32-544", 2, 1}, {"S-1-5-32", 2, 0},
        {"S-1-5-32", 1, 1},           {"S-1-5-18", 1, 0},     {"S-1-1-0", 1, 0},
        {"S-1-5-21-1-2-3-500", 6, 0}, {"S-1-5-21-1-2-3-500", 5, 1}, {"S-1-16-21-1", 1, 0},
    };
    for (const auto &c : cases) {
        PlatformSid sid(c.text);
        EXPECT_EQ(nt_sid_is_domain_account(sid.sid, c.min_count), c.want)
            << c.text << " " << c.min_count;
    }
    EXPECT_EQ(nt_sid_is_domain_account(nullptr, 0), 0);

    PlatformSid admins("S-1-5-32-544");
    PSID domain = nullptr;
    ASSERT_EQ(nt_sid_domain_part(admins.sid, &domain), 0);
    EXPECT_EQ(text_of(domain), "S-1-5-32");
    EXPECT_EQ(text_of(admins.sid), "S-1-5-32-544");
    free(domain);
    PlatformSid user("S-1-5-21-7-8-9-1001");
    ASSERT_EQ(nt_sid_domain_part(user.sid, &domain), 0);
    EXPECT_EQ(text_of(domain), "S-1-5-21-7-8-9");
    free(domain);
    PlatformSid system("S-1-5-18"), builtin("S-1-5-32");
    // A failed split leaves the output as it was, unlike nt_sid_from_str, which sets it to null.
    // S-1-5-32 is refused because removing its only sub-authority would leave no domain.
    domain = reinterpret_cast<PSID>(1);
    EXPECT_EQ(nt_sid_domain_part(system.sid, &domain), -1);
    EXPECT_EQ(nt_sid_domain_part(builtin.sid, &domain), -1);
    EXPECT_EQ(domain, reinterpret_cast<PSID>(1));
}

TEST(SidArithmetic, QualifyName) {
    char buf[16];
    EXPECT_STREQ(nt_qualify_name("joe", "DOM", buf, sizeof buf), "DOM\\joe");
    EXPECT_STREQ(nt_qualify_name("OTHER\\joe", "DOM", buf, sizeof buf), "OTHER\\joe");
    EXPECT_STREQ(nt_qualify_name("joe", "", buf, sizeof buf), "joe");
    EXPECT_STREQ(nt_qualify_name("joe", nullptr, buf, sizeof buf), "joe");
    // DOM\joe and its NUL take 8 bytes.
    EXPECT_STREQ(nt_qualify_name("joe", "DOM", buf, 8), "DOM\\joe");
    // One byte short, the domain is dropped whole and the bare name returned, so a caller never
    // gets half a qualified name.
    EXPECT_STREQ(nt_qualify_name("joe", "DOM", buf, 7), "joe");
    // The bare name is cut to the buffer too.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_STREQ(nt_qualify_name("averylongname", "D", buf, 5), "aver");
    EXPECT_EQ(buf[5], 'Z');
}

} // namespace
