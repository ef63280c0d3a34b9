// Pure logic of the configuration store: comma lists, multi-strings, byte
// counts by type, the privilege switches' value names and the tables.
#include "vztest.h"
#include "varuzav.h"
#include "ntregy/commalist.h"
#include "ntregy/lyfs_params.h"
#include "ntregy/multisz.h"
#include "ntregy/params.h"
#include "ntregy/privileged.h"
#include <cstring>

namespace {

// A two-byte code page in which 0x81..0x9F start a character.
bool test_lead(unsigned char c) { return c >= 0x81 && c <= 0x9F; }

std::string ms(const char *bytes, size_t n) { return std::string(bytes, n); }

// ---- comma lists ---------------------------------------------------------

TEST(CommaList, Contains) {
    struct Case {
        const char *list, *name;
        bool found;
    } cases[] = {
        {"A,B,C", "B", true},   {"A,B,C", "C", true},     {"A,B,C", "b", false},
        {"A,B,C", "A,B", false}, {"AB,C", "A", false},    {"", "", true},   // one empty element
        {"", "A", false},       {"A,,B", "", true},       {"A", "A", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vz::comma_list_contains(c.list, c.name), c.found) << c.list << " / " << c.name;
}

TEST(CommaList, RemoveFirstEqualElement) {
    struct Case {
        const char *list, *name, *after;
        bool removed;
    } cases[] = {
        {"A,B,C", "A", "B,C", true},   // not last: with the comma after it
        {"A,B,C", "B", "A,C", true},
        {"A,B,C", "C", "A,B", true},   // last: with the comma before it
        {"A", "A", "", true},
        {"A,B,A", "A", "B,A", true},   // only the first
        {"A,B", "X", "A,B", false},
        {"AB,B", "A", "AB,B", false},
        {"", "A", "", false},
        {"A,,B", "", "A,B", true},
    };
    for (const Case &c : cases) {
        std::string list = c.list;
        EXPECT_EQ(vz::comma_list_remove(&list, c.name), c.removed) << c.list << " - " << c.name;
        EXPECT_EQ(list, c.after) << c.list << " - " << c.name;
    }
}

TEST(CommaList, TrailByteEqualToCommaDoesNotSeparate) {
    const std::string two_byte = "\x81,";          // one character
    std::string list = "A," + two_byte + "X,B";
    EXPECT_EQ(vz::comma_list_split(list, test_lead),
              (std::vector<std::string>{"A", two_byte + "X", "B"}));
    EXPECT_FALSE(vz::comma_list_contains(list, "X", test_lead));
    EXPECT_TRUE(vz::comma_list_contains(list, two_byte + "X", test_lead));
    EXPECT_TRUE(vz::comma_list_remove(&list, two_byte + "X", test_lead));
    EXPECT_EQ(list, "A,B");
    // Without the code page's rule the same bytes split.
    EXPECT_EQ(vz::comma_list_split("\x81,X").size(), 2u);
}

TEST(CommaList, RemoveAgreesWithSplitAndJoin) {
    // Random lists over a tiny alphabet (so that equal and empty elements are
    // common) against removal through the element vector.
    unsigned seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char alphabet[] = "ab,";
    for (int round = 0; round < 3000; ++round) {
        std::string list, name;
        for (unsigned n = next() % 9; n; --n) list += alphabet[next() % 3];
        for (unsigned n = next() % 3; n; --n) name += alphabet[next() % 2];
        std::vector<std::string> parts = vz::comma_list_split(list);
        std::string expected = list;
        bool found = false;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] != name) continue;
            parts.erase(parts.begin() + static_cast<long>(i));
            expected.clear();
            for (size_t j = 0; j < parts.size(); ++j) expected += (j ? "," : "") + parts[j];
            found = true;
            break;
        }
        std::string got = list;
        ASSERT_EQ(vz::comma_list_remove(&got, name), found) << list << " - " << name;
        ASSERT_EQ(got, expected) << list << " - " << name;
        ASSERT_EQ(vz::comma_list_contains(list, name), found);
    }
}

TEST(RecentViews, NewListAfterUse) {
    struct Case {
        const char *old_list, *view;
        long limit;
        const char *after;
    } cases[] = {
        {"", "a", 5, "a"},
        {"e,d,c,b,a", "f", 5, "f,e,d,c,b"},    // cut to the limit
        {"a,b,c,d", "c", 5, "c,a,b,d"},        // moves to the front
        {"a,b,a,c", "a", 5, "a,b,c"},          // repeats of the view disappear
        {"a,b,c", "x", 0, ""},
        {"a,b,c", "x", -3, ""},
        {"a,b,c", "x", 1, "x"},
        {"a,,b", "x", 5, "x,a"},               // stops at the first empty element
        {"b,c", "a", 2, "a,b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vz::recent_views_after_use(c.old_list, c.view, c.limit), c.after)
            << c.old_list << " + " << c.view << " limit " << c.limit;
}

TEST(RecentViews, StaysWithinTheListBound) {
    std::string big(8000, 'x');
    std::string mid(185, 'm');
    std::string old_list = big + "," + mid + ",s";
    std::string v = "v";
    // "v," + big is 8002; + mid would reach 8188 (kept, below 8191), then s
    // gives 8190 (kept).
    std::string out = vz::recent_views_after_use(old_list, v, 10);
    EXPECT_EQ(out, v + "," + big + "," + mid + ",s");
    EXPECT_LE(out.size(), vz::kCommaListMaxChars);
    // One more character and the middle element no longer fits; the next does.
    std::string mid2(189, 'm');
    out = vz::recent_views_after_use(big + "," + mid2 + ",s", v, 10);
    EXPECT_EQ(out, v + "," + big + ",s");
    EXPECT_LE(out.size(), vz::kCommaListMaxChars);
}

// ---- multi-strings -------------------------------------------------------

TEST(MultiString, ByteCounts) {
    struct Case {
        std::string value;
        size_t param_bytes, total_bytes;
    } cases[] = {
        {ms("\0\0", 2), 0, 1},
        {ms("A\0\0", 3), 3, 3},
        {ms("A\0BC\0\0", 6), 6, 6},
        {ms("A\0\0B\0\0", 6), 3, 3},   // an empty string ends the list
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vz::multi_sz_param_bytes(c.value.data()), c.param_bytes);
        EXPECT_EQ(vz::multi_sz_total_bytes(c.value.data()), c.total_bytes);
    }
}

TEST(MultiString, FromLines) {
    struct Case {
        const char *text;
        std::string out;
    } cases[] = {
        {"A\r\nB\n", ms("A\0B\0\0", 5)},     // the carriage return is dropped
        {"A\r\nB", ms("A\0B\0\0", 5)},
        {"", ms("\0\0", 2)},
        {"\n", ms("\0\0", 2)},
        {"key one\tx\n", ms("key onex\0\0", 10)},
        {"A\n\nB\n", ms("A\0\0B\0\0", 6)},   // an empty line ends the list for readers
        {"\x01\x7F\xE9Z", ms("Z\0\0", 3)},     // non-printable bytes dropped
    };
    for (const Case &c : cases) {
        std::string out = vz::lines_to_multi_sz(c.text);
        EXPECT_EQ(out, c.out) << c.text;
        EXPECT_LE(out.size(), std::strlen(c.text) + 2);     // the allocation it fits in
    }
    EXPECT_EQ(vz::multi_sz_param_bytes(vz::lines_to_multi_sz("").data()), 0u);
}

TEST(MultiString, Split) {
    std::string v = ms("A\0BC\0\0junk", 10);
    EXPECT_EQ(vz::split_multi_sz(reinterpret_cast<const BYTE *>(v.data()), v.size()),
              (std::vector<std::string>{"A", "BC"}));
    std::string unterminated = "AB";
    EXPECT_EQ(vz::split_multi_sz(reinterpret_cast<const BYTE *>(unterminated.data()), 2),
              (std::vector<std::string>{"AB"}));
    EXPECT_TRUE(vz::split_multi_sz(nullptr, 0).empty());
}

TEST(ValueBytes, ApplicationValuesByType) {
    DWORD number = 5;
    std::string multi = ms("x\0yz\0\0", 6);
    struct Case {
        DWORD type;
        const void *data;
        bool ok;
        size_t bytes;
    } cases[] = {
        {REG_SZ, "abc", true, 4},           {REG_EXPAND_SZ, "%P%", true, 4},
        {REG_DWORD, &number, true, 4},      {REG_DWORD_BIG_ENDIAN, &number, true, 4},
        {REG_MULTI_SZ, multi.data(), true, 6}, {REG_MULTI_SZ, "\0", true, 1},
        {REG_BINARY, &number, false, 0},    {REG_NONE, "a", false, 0},
        {REG_QWORD, &number, false, 0},
    };
    for (const Case &c : cases) {
        size_t bytes = 99;
        EXPECT_EQ(vz::app_value_bytes(c.type, c.data, &bytes), c.ok) << c.type;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.type;
        }
    }
}

TEST(ValueBytes, DriverValuesByType) {
    DWORD number = 0x11223344;
    const BYTE *data = nullptr;
    DWORD size = 0;
    vz::lyfs_value_data(REG_SZ, "M", &number, &data, &size);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(std::memcmp(data, "M", 2), 0);
    vz::lyfs_value_data(REG_EXPAND_SZ, "%x%", &number, &data, &size);
    EXPECT_EQ(size, 4u);
    vz::lyfs_value_data(REG_DWORD_BIG_ENDIAN, nullptr, &number, &data, &size);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data, reinterpret_cast<const BYTE *>(&number));
    vz::lyfs_value_data(REG_BINARY, "abc", &number, &data, &size);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
}

// ---- privilege switches' value names --------------------------------------

TEST(PrivilegeValueName, StemAndSignedHash) {
    char buf[46];
    ASSERT_TRUE(vz::privilege_value_name("AdminsArePrivileged", "ab", buf, sizeof buf));
    EXPECT_STREQ(buf, "AdminsArePrivileged_12611");
    // A hash of 0x80000000 or more prints negative.
    ASSERT_TRUE(vz::privilege_value_name("ZCGroupIsPrivileged", "\xE9", buf, sizeof buf));
    EXPECT_STREQ(buf, "ZCGroupIsPrivileged_-23");
    // The longest name (stem, '_' and 11 characters) fits below 46.
    std::string worst_computer = "ZZZZZZZZZZZZZZZ";
    EXPECT_TRUE(vz::privilege_value_name("ZCGroupIsPrivileged", worst_computer.c_str(), buf,
                                         sizeof buf));
    // Too small a buffer refuses instead of cutting the name.
    char small[24];
    EXPECT_FALSE(vz::privilege_value_name("AdminsArePrivileged", "ab", small, sizeof small));
}

// ---- the tables ----------------------------------------------------------

TEST(ParamTable, TypesAndGaps) {
    EXPECT_EQ(ntregy_get_datatype(6), 7u);
    EXPECT_EQ(ntregy_get_datatype(21), 4u);
    EXPECT_EQ(ntregy_get_datatype(0), 1u);
    EXPECT_EQ(ntregy_get_datatype(48), 7u);
    for (int bad : {4, 5, 53, -1, 68, 1000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(ntregy_get_datatype(bad), 0u) << bad;
        EXPECT_EQ(vz::param_row(bad), nullptr) << bad;
    }
    int rows = 0;
    for (int i = 0; i < VZ_PARAM_COUNT; ++i) {
        const vz::ParamRow *row = vz::param_row(i);
        if (!row) continue;
        ++rows;
        DWORD t = row->type;
        EXPECT_TRUE(t == REG_SZ || t == REG_DWORD || t == REG_MULTI_SZ) << i;
        EXPECT_EQ(ntregy_get_datatype(i), t);
    }
    EXPECT_EQ(rows, 65);
    EXPECT_STREQ(vz::param_row(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE)->name, "ShmemTotalAreaSize");
    EXPECT_STREQ(vz::param_row(VZ_PARAM_ZC_GROUP_IS_PRIVILEGED)->name, "ZCGroupIsPrivileged");
    // Rows 36/55 and 37/56: one name in the two hives.
    EXPECT_STREQ(vz::param_row(36)->name, vz::param_row(55)->name);
    EXPECT_EQ(vz::param_row(36)->hive(), HKEY_CURRENT_USER);
    EXPECT_EQ(vz::param_row(55)->hive(), HKEY_LOCAL_MACHINE);
    EXPECT_STREQ(vz::param_row(37)->name, vz::param_row(56)->name);
}

TEST(LyfsTable, DefaultsAndInstallAnswers) {
    EXPECT_EQ(ntregy_get_lyfs_datatype(21), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(ntregy_get_lyfs_datatype(1), static_cast<DWORD>(REG_DWORD));
    for (int bad : {-1, 51, 1000}) EXPECT_EQ(ntregy_get_lyfs_datatype(bad), 0u) << bad;

    DWORD n = 0;
    EXPECT_EQ(ntregy_get_default_param(1, &n, 4), 0);
    EXPECT_EQ(n, 16384u);
    char small[10];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(ntregy_get_default_param(22, small, sizeof small), 1);
    for (char ch : small) EXPECT_EQ(ch, '#');      // untouched
    char big[64];
    EXPECT_EQ(ntregy_get_default_param(22, big, sizeof big), 0);
    EXPECT_STREQ(big, "\\DosDevices\\C:\\lyfslogs");
    EXPECT_EQ(ntregy_get_default_param(21, big, 3), 0);
    EXPECT_STREQ(big, "@@");
    EXPECT_EQ(ntregy_get_default_param(21, big, 2), 1);
    EXPECT_EQ(ntregy_get_default_param(46, &n, 3), 1);
    EXPECT_EQ(ntregy_get_default_param(51, big, sizeof big), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ntregy_get_default_param(-1, big, sizeof big), ERROR_INVALID_PARAMETER);

    struct Case {
        int index, answer;
    } cases[] = {{0, 0}, {1, 1}, {21, 0}, {22, 1}, {48, 0}, {49, 1}, {50, 1},
                 {51, 1}, {500, 1}, {-1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ntregy_should_install_default_lyfs_param(c.index), c.answer) << c.index;
}

} // namespace
