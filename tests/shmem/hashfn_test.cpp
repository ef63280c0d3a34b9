// The key hash and equality functions of the hash tables.
#include "vztest.h"
#include "varuzav.h"
#include "shmem/hashfn.h"
#include <cstdio>
#include <cstring>

namespace {

TEST(StringHash, KnownValues) {
    struct Case {
        const char *text;
        DWORD hash;
    } cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 12611},                       // 97 + ((97 << 7) ^ 98)
        {"\xE9", 0xFFFFFFE9u},               // a byte of 128 or more counts as -23
        {"a\xE9", 97u + ((97u << 7) ^ 0xFFFFFFE9u)},
        {"\x80", 0xFFFFFF80u},
        {"\x7F", 0x7Fu},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(phash_str_hash_fn(c.text), c.hash) << c.text;
        EXPECT_EQ(vz::str_hash(c.text, std::strlen(c.text)), c.hash) << c.text;
    }
}

TEST(StringHash, WrapsInUnsigned32BitsAndStopsAtTheZero) {
    // Compare with a straightforward 64-bit computation cut to 32 bits.
    std::string text(300, 'z');
    text[17] = '\xFF';
    unsigned long long h = 0;
    for (char ch : text) {
        long long c = static_cast<signed char>(ch);
        h = (h + (((h << 7) & 0xFFFFFFFFull) ^ static_cast<unsigned long long>(c & 0xFFFFFFFFll))) &
            0xFFFFFFFFull;
    }
    EXPECT_EQ(phash_str_hash_fn(text.c_str()), static_cast<DWORD>(h));
    const char with_tail[] = "ab\0cd";
    EXPECT_EQ(phash_str_hash_fn(with_tail), 12611u);
}

TEST(StringHash, EqualityIsExact) {
    EXPECT_EQ(phash_str_keycmp_fn("Zelcor", "Zelcor"), 1);
    EXPECT_EQ(phash_str_keycmp_fn("Zelcor", "zelcor"), 0);
    EXPECT_EQ(phash_str_keycmp_fn("Zelcor", "Zelcor "), 0);
    EXPECT_EQ(phash_str_keycmp_fn("", ""), 1);
    std::string a = "same text", b = "same text";      // different addresses
    EXPECT_EQ(phash_str_keycmp_fn(a.c_str(), b.c_str()), 1);
}

TEST(IntHash, TheIntegerItself) {
    for (DWORD v : {0ul, 1ul, 576ul, 0x80000000ul, 0xFFFFFFFFul}) {
        DWORD copy = v;
        EXPECT_EQ(phash_int_hash_fn(&v), v);
        EXPECT_EQ(phash_int_keycmp_fn(&v, &copy), 1);
        DWORD other = v ^ 1;
        EXPECT_EQ(phash_int_keycmp_fn(&v, &other), 0);
    }
    // A key need not be aligned.
    alignas(4) unsigned char bytes[8] = {0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0};
    EXPECT_EQ(phash_int_hash_fn(bytes + 1), 0x12345678u);
}

struct SidHolder {
    PSID sid = nullptr;
    SidHolder(BYTE authority, BYTE count, DWORD s0, DWORD s1 = 0) {
        SID_IDENTIFIER_AUTHORITY auth = {{0, 0, 0, 0, 0, authority}};
        EXPECT_TRUE(AllocateAndInitializeSid(&auth, count, s0, s1, 0, 0, 0, 0, 0, 0, &sid));
    }
    ~SidHolder() { FreeSid(sid); }
};

TEST(SidHash, SumOfSubAuthorities) {
    SidHolder admins(5, 2, 32, 544);      // S-1-5-32-544
    SidHolder everyone(1, 1, 0);          // S-1-1-0
    SidHolder big(5, 2, 0xFFFFFFFFu, 2);  // wraps
    EXPECT_EQ(phash_sid_hash_fn(admins.sid), 576u);
    EXPECT_EQ(phash_sid_hash_fn(everyone.sid), 0u);
    EXPECT_EQ(phash_sid_hash_fn(big.sid), 1u);
}

TEST(SidHash, EqualSidsAtDifferentAddresses) {
    SidHolder a(5, 2, 32, 544), b(5, 2, 32, 544), c(5, 2, 32, 545), d(1, 2, 32, 544);
    EXPECT_NE(phash_sid_keycmp_fn(a.sid, b.sid), 0);
    EXPECT_EQ(phash_sid_keycmp_fn(a.sid, c.sid), 0);
    EXPECT_EQ(phash_sid_keycmp_fn(a.sid, d.sid), 0);   // same sum, other authority
    EXPECT_EQ(phash_sid_hash_fn(a.sid), phash_sid_hash_fn(d.sid));
}

// The last bytes of a readable page, followed by a page that cannot be read:
// a function that reads one byte past them faults.
class PageEnd {
public:
    explicit PageEnd(size_t size) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        pages_ = static_cast<BYTE *>(
            VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        if (pages_ && VirtualProtect(pages_ + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old))
            bytes_ = pages_ + si.dwPageSize - size;
    }
    ~PageEnd() {
        if (pages_) VirtualFree(pages_, 0, MEM_RELEASE);
    }
    PageEnd(const PageEnd &) = delete;
    PageEnd &operator=(const PageEnd &) = delete;
    BYTE *bytes() const { return bytes_; }   // null when the pages could not be set up
private:
    BYTE *pages_ = nullptr;
    BYTE *bytes_ = nullptr;
};

TEST(SidHash, CountAboveFifteenIsNotASid) {
    // Only the 8-byte header is read for such a count: the answer is 0.
    struct Case {
        BYTE count;
        DWORD hash;
    } cases[] = {{15, 15}, {16, 0}, {100, 0}, {255, 0}};
    for (const Case &c : cases) {
        PageEnd page(8 + 4 * 15);
        BYTE *sid = page.bytes();
        ASSERT_NE(sid, nullptr);
        std::memset(sid, 0, 8 + 4 * 15);
        sid[0] = 1;
        sid[1] = c.count;
        sid[7] = 5;
        for (int i = 0; i < SID_MAX_SUB_AUTHORITIES; ++i) sid[8 + 4 * i] = 1;
        EXPECT_EQ(phash_sid_hash_fn(sid), c.hash) << int(c.count);
    }
}

// Twelve bytes of a SID header that claims 255 sub-authorities, at the very
// end of a readable page, given to every export that takes a SID.
VZT_CHILD(invalid_sid_at_page_end) {
    (void)args;
    vzt::exit_on_fault();
    const BYTE header[12] = {0x01, 0xFF, 0, 0, 0, 0, 0, 0x05, 0x15, 0, 0, 0};
    PageEnd page(sizeof header);
    BYTE *sid = page.bytes();
    if (!sid) return 2;
    std::memcpy(sid, header, sizeof header);
    SidHolder admins(5, 2, 32, 544);
    int bad = 0;
    auto check = [&bad](bool ok, const char *what) {
        if (!ok) {
            std::printf("%s\n", what);
            ++bad;
        }
    };
    check(phash_sid_hash_fn(sid) == 0, "phash_sid_hash_fn");
    check(phash_sid_keycmp_fn(sid, admins.sid) == 0, "phash_sid_keycmp_fn(invalid, valid)");
    check(phash_sid_keycmp_fn(admins.sid, sid) == 0, "phash_sid_keycmp_fn(valid, invalid)");
    check(phash_sid_keycmp_fn(sid, sid) == 0, "phash_sid_keycmp_fn(invalid, invalid)");
    char text[100];
    check(nt_sid_to_str(sid, text, sizeof text) == nullptr, "nt_sid_to_str");
    check(nt_is_account_domain_sid(sid) == 0, "nt_is_account_domain_sid");
    DWORD offset = 7;
    check(nt_domain_kind(sid, &offset) == NT_DOMAIN_UNKNOWN, "nt_domain_kind");
    check(nt_sid_domain_name(sid) == nullptr, "nt_sid_domain_name");
    const char *name = nullptr;
    check(ntx_get_trusted_posix_offset(sid, &name) == 0, "ntx_get_trusted_posix_offset");
    check(nt_map_domain_group(sid) == sid, "nt_map_domain_group");
    // A valid SID still hashes as the stored tables expect.
    check(phash_sid_hash_fn(admins.sid) == 576, "phash_sid_hash_fn(valid)");
    return bad;
}

TEST(SidHash, InvalidSidAtPageEndIsReadNoFurtherThanItsHeader) {
    vzt::ChildResult r = vzt::run_child("invalid_sid_at_page_end");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

} // namespace
