// Registry primitives and the product key.
#include "vztest.h"
#include "varuzav.h"
#include "ntregy/regpath.h"
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// A scratch key of this process under HKCU, removed afterwards.
class ScratchKey : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = "Software\\vzt-primitives-" + std::to_string(GetCurrentProcessId());
        vzt::reg_delete_tree(HKEY_CURRENT_USER, base_);
        vzt::reg_set_sz(HKEY_CURRENT_USER, base_, "marker", "x");
    }
    void TearDown() override { vzt::reg_delete_tree(HKEY_CURRENT_USER, base_); }
    std::string base_;
};

TEST_F(ScratchKey, LeadingBackslashesAreIgnored) {
    for (std::string prefix : {"", "\\", "\\\\", "\\\\\\"}) {
        HKEY key = nullptr;
        ASSERT_EQ(ntregy_get_handle(HKEY_CURRENT_USER, (prefix + base_).c_str(), KEY_READ, &key), 0)
            << prefix;
        char buf[8] = {};
        DWORD len = sizeof buf;
        EXPECT_EQ(RegQueryValueExA(key, "marker", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &len), 0);
        EXPECT_STREQ(buf, "x");
        ntregy_close_key(key);
    }
}

TEST_F(ScratchKey, NullPathIsInvalidParameter) {
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ntregy_get_handle(HKEY_CURRENT_USER, nullptr, KEY_READ, &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ntregy_get_value(HKEY_CURRENT_USER, nullptr, "v", nullptr, 0, &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key, nullptr);   // the out key is cleared first
    EXPECT_EQ(ntregy_del_value(HKEY_CURRENT_USER, nullptr, "v"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ntregy_del_key(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(ScratchKey, CreateValueMakesMissingKeysOnly) {
    vzt::reg_set_sz(HKEY_CURRENT_USER, base_ + "\\A", "a", "1");
    DWORD v = 7;
    HKEY key = nullptr;
    // Empty components and repeated separators are skipped.
    ASSERT_EQ(ntregy_create_value(HKEY_CURRENT_USER, ("\\" + base_ + "\\A\\\\B\\C\\").c_str(), "n",
                                  reinterpret_cast<BYTE *>(&v), sizeof v, REG_DWORD, &key), 0);
    ASSERT_NE(key, nullptr);
    // The returned key is C, open for writing.
    DWORD w = 9;
    EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_DWORD, reinterpret_cast<BYTE *>(&w), sizeof w), 0);
    ntregy_close_key(key);
    std::vector<BYTE> data;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_CURRENT_USER, base_ + "\\A\\B\\C", "n", nullptr, &data));
    EXPECT_EQ(data, std::vector<BYTE>({7, 0, 0, 0}));
    EXPECT_TRUE(vzt::reg_get_raw(HKEY_CURRENT_USER, base_ + "\\A\\B\\C", "w", nullptr, &data));
    EXPECT_TRUE(vzt::reg_get_raw(HKEY_CURRENT_USER, base_ + "\\A", "a", nullptr, &data));

    // All components exist now: the value goes into C, nothing else changes.
    v = 8;
    ASSERT_EQ(ntregy_create_value(HKEY_CURRENT_USER, (base_ + "\\A\\B\\C").c_str(), "n",
                                  reinterpret_cast<BYTE *>(&v), sizeof v, REG_DWORD, nullptr), 0);
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_CURRENT_USER, base_ + "\\A\\B\\C", "n", nullptr, &data));
    EXPECT_EQ(data[0], 8);
}

TEST_F(ScratchKey, GetValueWithoutBufferTestsTheKey) {
    HKEY key = nullptr;
    ASSERT_EQ(ntregy_get_value(HKEY_CURRENT_USER, base_.c_str(), "marker", nullptr, 0, &key), 0);
    EXPECT_NE(key, nullptr);
    ntregy_close_key(key);
    key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ntregy_get_value(HKEY_CURRENT_USER, (base_ + "\\missing").c_str(), "marker", nullptr, 0, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

TEST_F(ScratchKey, GetValueTooSmallIsMoreData) {
    vzt::reg_set_sz(HKEY_CURRENT_USER, base_, "long", "0123456789");
    BYTE buf[4];
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ntregy_get_value(HKEY_CURRENT_USER, base_.c_str(), "long", buf, sizeof buf, &key), ERROR_MORE_DATA);
    EXPECT_EQ(key, nullptr);
}

TEST_F(ScratchKey, MultiStringGetsATerminatorOnlyWhenThereIsRoom) {
    const char ms[] = "ab\0cd\0";   // 7 bytes with the final zero of the literal
    vzt::reg_set_raw(HKEY_CURRENT_USER, base_, "ms", REG_MULTI_SZ, ms, 6);   // no final empty string
    BYTE exact[6];
    std::memset(exact, 'Z', sizeof exact);
    ASSERT_EQ(ntregy_get_value(HKEY_CURRENT_USER, base_.c_str(), "ms", exact, 6, nullptr), 0);
    EXPECT_EQ(std::memcmp(exact, ms, 6), 0);   // left as returned
    BYTE room[10];
    std::memset(room, 'Z', sizeof room);
    ASSERT_EQ(ntregy_get_value(HKEY_CURRENT_USER, base_.c_str(), "ms", room, sizeof room, nullptr), 0);
    EXPECT_EQ(std::memcmp(room, ms, 6), 0);
    EXPECT_EQ(room[6], 0);                    // the extra zero
    EXPECT_EQ(room[7], 'Z');                  // and nothing after it
}

TEST_F(ScratchKey, DeleteValueAndKey) {
    vzt::reg_set_sz(HKEY_CURRENT_USER, base_ + "\\P\\Q", "v", "1");
    EXPECT_EQ(ntregy_del_value(HKEY_CURRENT_USER, (base_ + "\\P\\Q").c_str(), "v"), 0);
    EXPECT_EQ(ntregy_del_value(HKEY_CURRENT_USER, (base_ + "\\P\\Q").c_str(), "v"), ERROR_FILE_NOT_FOUND);
    // A key with subkeys is refused and nothing is deleted.
    EXPECT_NE(ntregy_del_key(HKEY_CURRENT_USER, (base_ + "\\P").c_str()), 0);
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_CURRENT_USER, base_ + "\\P\\Q"));
    EXPECT_EQ(ntregy_del_key(HKEY_CURRENT_USER, ("\\" + base_ + "\\P\\Q").c_str()), 0);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_CURRENT_USER, base_ + "\\P\\Q"));
    EXPECT_EQ(ntregy_del_key(HKEY_CURRENT_USER, (base_ + "\\P\\Q").c_str()), ERROR_FILE_NOT_FOUND);
    // A path without a backslash is a subkey of the given key.
    HKEY key = nullptr;
    ASSERT_EQ(ntregy_get_handle(HKEY_CURRENT_USER, base_.c_str(), KEY_ALL_ACCESS, &key), 0);
    EXPECT_EQ(ntregy_del_key(key, "P"), 0);
    ntregy_close_key(key);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_CURRENT_USER, base_ + "\\P"));
}

// No data for a non-zero size, or a size past what a value can hold: 87,
// and the key of the path is neither created nor touched. Run in a child:
// the registry would read the caller's memory for such a size and fault, or
// end the process.
VZT_CHILD(create_value_refusals) {
    if (args.size() != 1) return 2;
    vzt::exit_on_fault();
    const std::string base = args[0];
    const BYTE small[4] = {1, 2, 3, 4};
    struct Case {
        const BYTE *data;
        DWORD size;
        const char *what;
    } cases[] = {
        {nullptr, 10, "no data, 10 bytes"},
        {nullptr, 1, "no data, 1 byte"},
        {small, 0xFFFFFFFFu, "4 GB"},
        {small, 0x80000000u, "2 GB"},
        {nullptr, 0xFFFFFFFFu, "no data, 4 GB"},
    };
    int bad = 0;
    for (const Case &c : cases) {
        HKEY key = reinterpret_cast<HKEY>(1);
        std::printf("%s\n", c.what);
        std::fflush(stdout);
        LONG rc = ntregy_create_value(HKEY_CURRENT_USER, (base + "\\new").c_str(), "v", c.data,
                                      c.size, REG_SZ, &key);
        if (rc != ERROR_INVALID_PARAMETER || key != nullptr ||
            vzt::reg_key_exists(HKEY_CURRENT_USER, base + "\\new")) {
            std::printf("  below a new key: %ld\n", rc);
            ++bad;
        }
        rc = ntregy_create_value(HKEY_CURRENT_USER, base.c_str(), "v", c.data, c.size, REG_BINARY,
                                 nullptr);
        if (rc != ERROR_INVALID_PARAMETER ||
            vzt::reg_get_raw(HKEY_CURRENT_USER, base, "v", nullptr, nullptr)) {
            std::printf("  in an existing key: %ld\n", rc);
            ++bad;
        }
    }
    return bad;
}

TEST_F(ScratchKey, CreateValueRefusesDataTheRegistryCannotTake) {
    vzt::ChildResult r = vzt::run_child("create_value_refusals", {base_}, {}, 30000);
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    // No data with size 0 is an empty value.
    HKEY key = nullptr;
    ASSERT_EQ(ntregy_create_value(HKEY_CURRENT_USER, (base_ + "\\new").c_str(), "v", nullptr, 0,
                                  REG_BINARY, &key), 0);
    ntregy_close_key(key);
    DWORD type = 0;
    std::vector<BYTE> data = {9};
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_CURRENT_USER, base_ + "\\new", "v", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(data.empty());
}

TEST_F(ScratchKey, EnumerationTerminatesNamesAndData) {
    vzt::reg_set_sz(HKEY_CURRENT_USER, base_ + "\\sub1", "", "");
    vzt::reg_set_raw(HKEY_CURRENT_USER, base_, "bin", REG_BINARY, "\x01\x02", 2);
    HKEY key = nullptr;
    ASSERT_EQ(ntregy_get_handle(HKEY_CURRENT_USER, base_.c_str(), KEY_READ, &key), 0);
    char name[64];
    DWORD n = sizeof name;
    ASSERT_EQ(ntregy_enum_subkeys(key, 0, name, &n), 0);
    EXPECT_STREQ(name, "sub1");
    n = sizeof name;
    EXPECT_EQ(ntregy_enum_subkeys(key, 1, name, &n), ERROR_NO_MORE_ITEMS);
    bool saw_bin = false;
    for (DWORD i = 0;; ++i) {
        char vname[64];
        BYTE data[16];
        std::memset(data, 'Z', sizeof data);
        DWORD vn = sizeof vname, type = 0, dl = sizeof data;
        LONG rc = ntregy_enum_value(key, i, vname, &vn, &type, data, &dl);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(std::strlen(vname), vn);
        if (std::string(vname) == "bin") {
            saw_bin = true;
            EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
            EXPECT_EQ(dl, 2u);
            EXPECT_EQ(data[2], 0);   // terminated at the returned length
        }
    }
    EXPECT_TRUE(saw_bin);
    ntregy_close_key(key);
}

TEST(RegistryRoot, TextsAreFixedAndSurviveProductTypeChanges) {
    EXPECT_STREQ(ntregy_get_common_key(), "\\Software\\Orvent\\Zelcor\\CurrentVersion");
    EXPECT_STREQ(ntregy_get_common_key_mfc_style(), "Orvent\\Zelcor\\CurrentVersion");
    char *v = nullptr, *p = nullptr, *k = nullptr;
    ntregy_get_product_type(&v, &p, &k);
    ASSERT_TRUE(v && p && k);
    std::string saved_v = v, saved_p = p, saved_k = k;
    EXPECT_EQ(saved_v, "Orvent");
    EXPECT_EQ(saved_p, "Zelcor");
    EXPECT_EQ(saved_k, "CurrentVersion");

    ntregy_set_product_type("Other", "Thing", "V2");
    ntregy_get_product_type(&v, &p, &k);
    EXPECT_STREQ(v, "Other");
    EXPECT_STREQ(p, "Thing");
    EXPECT_STREQ(k, "V2");
    EXPECT_STREQ(ntregy_get_common_key(), "\\Software\\Orvent\\Zelcor\\CurrentVersion");

    // A null vendor empties the product and keeps the vendor; a null version
    // key empties it. Over-long names are cut to the 63-character field.
    ntregy_set_product_type(nullptr, "ignored", nullptr);
    ntregy_get_product_type(&v, &p, &k);
    EXPECT_STREQ(v, "Other");
    EXPECT_STREQ(p, "");
    EXPECT_STREQ(k, "");
    std::string long_name(200, 'n');
    ntregy_set_product_type(long_name.c_str(), long_name.c_str(), long_name.c_str());
    ntregy_get_product_type(&v, nullptr, nullptr);   // product pointer may be null
    EXPECT_EQ(std::strlen(v), 63u);
    ntregy_get_product_type(nullptr, nullptr, &k);
    EXPECT_EQ(std::strlen(k), 63u);
    ntregy_set_product_type(saved_v.c_str(), saved_p.c_str(), saved_k.c_str());
}

VZT_CHILD(root_race) {
    (void)args;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&] {
            const char *a = ntregy_get_common_key();
            const char *b = ntregy_get_common_key_mfc_style();
            if (std::strcmp(a, "\\Software\\Orvent\\Zelcor\\CurrentVersion") != 0) ++bad;
            if (std::strcmp(b, "Orvent\\Zelcor\\CurrentVersion") != 0) ++bad;
        });
    for (auto &t : threads) t.join();
    return bad.load();
}

TEST(RegistryRoot, FirstUseFromManyThreadsSeesWholeTexts) {
    vzt::ChildResult r = vzt::run_child("root_race");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

TEST(RegistryRoot, ModificationTime) {
    vzt::RegistrySandbox sandbox;
    FILETIME ft = {1, 1};
    EXPECT_EQ(ntregy_get_common_key_modtime(&ft, nullptr), ERROR_FILE_NOT_FOUND);

    // A class text longer than the 10-character buffer still yields the time.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Zelcor\\CurrentVersion", 0,
                              const_cast<char *>("AClassNameLongerThanTen"), 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr), 0);
    RegCloseKey(key);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ft = {0, 0};
    ASSERT_EQ(ntregy_get_common_key_modtime(&ft, nullptr), 0);
    ULONGLONG t = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    ULONGLONG n = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    EXPECT_GT(t, n - 600ULL * 10000000ULL);   // written within the last ten minutes
    FILETIME ft2 = {0, 0}, ft3 = {0, 0};
    EXPECT_EQ(ntregy_modtime_product_info_keys(&ft2, nullptr), 0);
    EXPECT_EQ(ntregy_modtime_zcrgy_keys(&ft3, nullptr), 0);
    EXPECT_EQ(std::memcmp(&ft, &ft2, sizeof ft), 0);
    EXPECT_EQ(std::memcmp(&ft, &ft3, sizeof ft), 0);

    // This machine by name goes through the remote-registry path.
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD len = sizeof name;
    ASSERT_TRUE(GetComputerNameA(name, &len));
    std::string unc = std::string("\\\\") + name;
    FILETIME ft4 = {0, 0};
    EXPECT_EQ(ntregy_get_common_key_modtime(&ft4, unc.c_str()), 0);
    EXPECT_EQ(std::memcmp(&ft, &ft4, sizeof ft), 0);

    // A machine that cannot be reached: its connection error, nothing else.
    FILETIME untouched = {0x1234, 0x5678};
    EXPECT_NE(ntregy_get_common_key_modtime(&untouched, "\\\\no-such-host-vzt"), 0);
    EXPECT_EQ(untouched.dwLowDateTime, 0x1234u);
    HKEY remote = reinterpret_cast<HKEY>(1);
    EXPECT_NE(ntregy_connect_remote("\\\\no-such-host-vzt", HKEY_LOCAL_MACHINE, &remote), 0);
}

// Pure path logic, with a stand-in lead-byte test: 0x81 starts a two-byte
// character whose trail byte may be a backslash.
bool lead_81(unsigned char c) { return c == 0x81; }

TEST(RegistryPaths, SplittingIsMultiByteAware) {
    struct Case {
        const char *path;
        vz::LeadByteTest lead;
        std::vector<std::string> parts;
    } cases[] = {
        {"", nullptr, {}},
        {"\\\\", nullptr, {}},
        {"A", nullptr, {"A"}},
        {"\\A\\\\B\\", nullptr, {"A", "B"}},
        {"A\x81\\B\\C", lead_81, {"A\x81\\B", "C"}},
        {"A\x81\\B\\C", nullptr, {"A\x81", "B", "C"}},
        {"A\x81", lead_81, {"A\x81"}},   // a lead byte at the very end
    };
    for (const Case &c : cases) EXPECT_EQ(vz::split_key_path(c.path, c.lead), c.parts) << c.path;

    EXPECT_EQ(vz::last_separator("A\\B\x81\\", lead_81), 1u);
    EXPECT_EQ(vz::last_separator("A\\B\x81\\", nullptr), 4u);
    EXPECT_EQ(vz::last_separator("AB", nullptr), std::string::npos);
    EXPECT_STREQ(vz::skip_leading_backslashes("\\\\\\x"), "x");
}

} // namespace
