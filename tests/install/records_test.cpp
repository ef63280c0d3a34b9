// The registry records of the installation: recorded version, old
// generation, installation parameters and InstallConfiguration.
#include "vztest.h"
#include "varuzav.h"
#include <cstring>

namespace {

const char *kRoot = "Software\\Orvent\\Zelcor\\CurrentVersion";
const char *kOld = "Software\\Orvent\\Zelcor";   // the old generation's key is its parent

TEST(VersionRecord, MissingRecordedAndCompared) {
    vzt::RegistrySandbox sandbox;
    // No product root at all: newer, nothing to save into.
    EXPECT_EQ(varuzav_compare_major_version(), 1);
    EXPECT_EQ(varuzav_save_major_version(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kRoot));

    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "Other", "x");
    EXPECT_EQ(varuzav_compare_major_version(), 1);
    ASSERT_EQ(varuzav_save_major_version(), 0);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("7.1.1.2", 8));   // with its zero
    EXPECT_EQ(varuzav_compare_major_version(), 0);

    struct { const char *recorded; int want; } cases[] = {
        {"7.0", 1}, {"7.1.1.2.5", -1}, {"7.1.1.2.beta", 1}, {"2003.06", -1}, {"", 1},
    };
    for (const auto &c : cases) {
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", c.recorded);
        EXPECT_EQ(varuzav_compare_major_version(), c.want) << c.recorded;
    }
    // Not a string, and a string longer than the 30-byte buffer.
    DWORD seven = 7;
    vzt::reg_set_raw(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", REG_DWORD, &seven, 4);
    EXPECT_EQ(varuzav_compare_major_version(), 1);
    std::string thirty = "7.1.1.2.0000000000000000000001";
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", thirty.substr(0, 29));
    EXPECT_EQ(varuzav_compare_major_version(), -1);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", thirty + "0");   // 31 + 1 bytes
    EXPECT_EQ(varuzav_compare_major_version(), 1);
}

TEST(VersionRecord, OldGenerationBoundary) {
    vzt::RegistrySandbox sandbox;
    EXPECT_EQ(varuzav_pre_cs_upgrade(), 0);           // no earlier installation
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kOld, "x", "y");
    EXPECT_EQ(varuzav_pre_cs_upgrade(), 1);           // present, no record
    struct { const char *recorded; int want; } cases[] = {
        {"3.2", 1}, {"3.2.1", 0}, {"4.0", 0}, {"10.0", 1}, {"", 1},
    };
    for (const auto &c : cases) {
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", c.recorded);
        EXPECT_EQ(varuzav_pre_cs_upgrade(), c.want) << c.recorded;
    }
}

TEST(InstallParams, ByIndexBoundedRead) {
    vzt::RegistrySandbox sandbox;
    char buf[200];
    for (int bad : {3, 0, -1, 1000}) {
        EXPECT_EQ(varuzav_set_rgy_param(bad, "x"), 160) << bad;
        EXPECT_EQ(varuzav_get_rgy_param(bad, buf), 160) << bad;
        EXPECT_EQ(varuzav_del_rgy_param(bad), 160) << bad;
    }
    EXPECT_EQ(varuzav_set_rgy_param(1, nullptr), 160);
    EXPECT_EQ(varuzav_get_rgy_param(1, nullptr), 160);
    EXPECT_EQ(varuzav_get_rgy_param(1, buf), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(varuzav_set_rgy_param(1, "Zelcor"), 0);   // creates the root
    ASSERT_EQ(varuzav_set_rgy_param(2, "Zelcor Admin"), 0);
    std::vector<BYTE> data;
    DWORD type = 0;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "AdminStartMenuFolder", &type, &data));
    EXPECT_EQ(data.size(), 13u);
    EXPECT_EQ(varuzav_get_rgy_param(1, buf), 0);
    EXPECT_STREQ(buf, "Zelcor");
    EXPECT_EQ(varuzav_get_rgy_param(2, buf), 0);
    EXPECT_STREQ(buf, "Zelcor Admin");

    // 127 characters fit; 128 do not: the buffer is then "", and nothing
    // past 128 bytes is written.
    struct { size_t len; LONG rc; } sizes[] = {{0, 0},   {1, 0},   {126, 0},  {127, 0},
                                               {128, ERROR_MORE_DATA}, {129, ERROR_MORE_DATA},
                                               {255, ERROR_MORE_DATA}, {500, ERROR_MORE_DATA}};
    for (const auto &s : sizes) {
        ASSERT_EQ(varuzav_set_rgy_param(1, std::string(s.len, 'm').c_str()), 0);
        std::memset(buf, 'G', sizeof buf);
        EXPECT_EQ(varuzav_get_rgy_param(1, buf), s.rc) << s.len;
        EXPECT_EQ(buf[128], 'G') << s.len;
        EXPECT_EQ(std::strlen(buf), s.rc == 0 ? s.len : 0u) << s.len;
    }
    // 128 bytes stored without a terminator do not fit either.
    std::string raw(128, 'r');
    vzt::reg_set_raw(HKEY_LOCAL_MACHINE, kRoot, "StartMenuFolder", REG_SZ, raw.data(), 128);
    std::memset(buf, 'G', sizeof buf);
    EXPECT_EQ(varuzav_get_rgy_param(1, buf), ERROR_MORE_DATA);
    EXPECT_EQ(buf[128], 'G');

    EXPECT_EQ(varuzav_del_rgy_param(1), 0);
    EXPECT_EQ(varuzav_del_rgy_param(1), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(varuzav_get_rgy_param(1, buf), ERROR_FILE_NOT_FOUND);
}

TEST(InstallConfig, BothFormsThroughTheRegistry) {
    vzt::RegistrySandbox sandbox;
    int o[14];
    auto get = [&o](int full, int brief) {
        for (int &v : o) v = 9;
        return varuzav_get_install_config(full, brief, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5],
                                          &o[6], &o[7], &o[8], &o[9], &o[10], &o[11], &o[12],
                                          &o[13]);
    };
    auto text = [&o]() {
        std::string s;
        for (int v : o) s += static_cast<char>('0' + v);
        return s;
    };
    EXPECT_EQ(get(1, 0), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text(), "99999999999999");

    // Second form: 6, 7 and 14 give 0x807; the whole number is replaced, so
    // an entry-edition bit set by another program goes.
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "InstallConfiguration", 0x200);
    ASSERT_EQ(varuzav_set_install_config(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1), 0);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "InstallConfiguration", &type, &data));
    ASSERT_EQ(data.size(), 4u);
    DWORD v;
    std::memcpy(&v, data.data(), 4);
    EXPECT_EQ(v, 0x807u);
    EXPECT_EQ(get(1, 0), 0);
    EXPECT_EQ(text(), "09999110000001");
    EXPECT_EQ(get(0, 1), 0);
    EXPECT_EQ(text(), "99999999999999");   // nothing without the full query

    // First form: 1, 2 and 4 give 0x402.
    ASSERT_EQ(varuzav_set_install_config(1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1), 0);
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "InstallConfiguration", &type, &data));
    std::memcpy(&v, data.data(), 4);
    EXPECT_EQ(v, 0x402u);
    EXPECT_EQ(get(0, 1), 0);
    EXPECT_EQ(text(), "91010999999999");
    EXPECT_EQ(get(1, 1), 0);
    EXPECT_EQ(text(), "19999999999009");
    // Null pointers are skipped.
    EXPECT_EQ(varuzav_get_install_config(1, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr),
              0);
    // The edition flags read by the platform unit follow the same number.
    int elzc = -1, second = -1;
    ASSERT_EQ(nt_is_elzc(&elzc, &second), 0);
    EXPECT_EQ(elzc, 0);
}

} // namespace
