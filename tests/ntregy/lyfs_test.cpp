// The file-system driver's parameters in its service key.
#include "store_fixture.h"
#include "ntregy/lyfs_params.h"
#include <cstring>

namespace {

using storetest::LyfsKeys;
using storetest::raw;
using storetest::text_of;

const void *as_value(DWORD n) { return reinterpret_cast<const void *>(static_cast<ULONG_PTR>(n)); }

TEST_F(LyfsKeys, SetGetDeleteByType) {
    ASSERT_EQ(ntregy_set_lyfs_param(1, as_value(32768), nullptr), 0);      // auditbufsiz
    ASSERT_EQ(ntregy_set_lyfs_param(25, "Z", nullptr), 0);                 // drive
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, params_, "auditbufsiz", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, std::vector<BYTE>({0, 0x80, 0, 0}));
    DWORD n = 0;
    EXPECT_EQ(ntregy_get_lyfs_param(1, &n, 4, nullptr), 0);
    EXPECT_EQ(n, 32768u);
    char buf[8];
    EXPECT_EQ(ntregy_get_lyfs_param(25, buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "Z");
    ASSERT_EQ(ntregy_set_lyfs_param(22, "\\DosDevices\\D:\\logs", nullptr), 0);
    EXPECT_EQ(ntregy_get_lyfs_param(22, buf, sizeof buf, nullptr), ERROR_MORE_DATA);

    EXPECT_EQ(ntregy_del_lyfs_param(1), 0);
    EXPECT_EQ(ntregy_del_lyfs_param(1), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ntregy_get_lyfs_param(1, &n, 4, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ntregy_set_lyfs_param(25, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(LyfsKeys, DefaultsAreWrittenByTheRowsType) {
    ASSERT_EQ(ntregy_default_lyfs_param(25, nullptr), 0);                  // drive
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, params_, "drive", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(text_of(data), std::string("M", 2));
    ASSERT_EQ(ntregy_default_lyfs_param(35, nullptr), 0);                  // age_cvp_time_sec
    DWORD n = 0;
    EXPECT_EQ(ntregy_get_lyfs_param(35, &n, 4, nullptr), 0);
    EXPECT_EQ(n, 172800u);
}

TEST_F(LyfsKeys, SuffixRowIsNeitherWrittenNorDefaulted) {
    EXPECT_EQ(ntregy_set_lyfs_param(21, "##", nullptr), ERROR_BAD_ARGUMENTS);   // 160
    EXPECT_EQ(ntregy_set_lyfs_param(21, nullptr, nullptr), ERROR_BAD_ARGUMENTS);  // whatever the value
    EXPECT_EQ(ntregy_default_lyfs_param(21, nullptr), 0);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, params_));
}

TEST_F(LyfsKeys, InstalledValuesComeFromTheirOwnKey) {
    ASSERT_EQ(ntregy_set_lyfs_param(13, as_value(250), nullptr), 0);       // major, current only
    DWORD n = 0;
    EXPECT_EQ(ntregy_get_installed_lyfs_param(13, &n, 4, nullptr), ERROR_FILE_NOT_FOUND);
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, installed_, "major", 200);
    EXPECT_EQ(ntregy_get_installed_lyfs_param(13, &n, 4, nullptr), 0);
    EXPECT_EQ(n, 200u);
    EXPECT_EQ(ntregy_get_lyfs_param(13, &n, 4, nullptr), 0);
    EXPECT_EQ(n, 250u);
}

TEST_F(LyfsKeys, BadIndexAndMachines) {
    DWORD n = 0;
    for (int bad : {-1, 51, 4096}) {
        EXPECT_EQ(ntregy_get_lyfs_param(bad, &n, 4, nullptr), ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(ntregy_get_installed_lyfs_param(bad, &n, 4, nullptr), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(ntregy_set_lyfs_param(bad, as_value(1), nullptr), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(ntregy_del_lyfs_param(bad), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(ntregy_default_lyfs_param(bad, nullptr), ERROR_INVALID_PARAMETER);
    }
    std::string self = "\\\\" + storetest::computer_name();
    ASSERT_EQ(ntregy_set_lyfs_param(10, as_value(41), self.c_str()), 0);
    EXPECT_EQ(ntregy_get_lyfs_param(10, &n, 4, self.c_str()), 0);
    EXPECT_EQ(n, 41u);

    HKEY probe = nullptr;
    LONG connect_error = RegConnectRegistryA(storetest::kUnreachableMachine, HKEY_LOCAL_MACHINE, &probe);
    ASSERT_NE(connect_error, 0);
    const char *away = storetest::kUnreachableMachine;
    EXPECT_EQ(ntregy_set_lyfs_param(10, as_value(1), away), connect_error);
    EXPECT_EQ(ntregy_set_lyfs_param(21, "x", away), connect_error);
    EXPECT_EQ(ntregy_default_lyfs_param(10, away), connect_error);
    EXPECT_EQ(ntregy_get_lyfs_param(10, &n, 4, away), connect_error);
    EXPECT_EQ(ntregy_get_installed_lyfs_param(10, &n, 4, away), connect_error);
    EXPECT_EQ(ntregy_get_lyfs_param(10, &n, 4, nullptr), 0);
    EXPECT_EQ(n, 41u);
}

} // namespace
