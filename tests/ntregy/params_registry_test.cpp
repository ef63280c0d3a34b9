// The named parameters in the registry: reading, writing and deleting them
// locally and through a machine name, the registry password, the server
// type, the product information keys and the removal of the key chain.
#include "store_fixture.h"
#include "ntregy/params.h"
#include "ntregy/privileged.h"
#include <aclapi.h>
#include <cstring>

namespace {

using storetest::ProductRoot;
using storetest::raw;
using storetest::text_of;

using ParamStore = ProductRoot;

TEST_F(ParamStore, EachTypeRoundTripsInItsHive) {
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_ZELCOR_GROUP_NAME, "zcgroup", nullptr), 0);
    DWORD size_value = 0x200000;
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, &size_value, nullptr), 0);
    const char multi[] = "dom1\0dom2\0";
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_CREDMAP_ALLOWED_DOMAIN_LIST, multi, nullptr), 0);
    DWORD five = 5;
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_RECENTLY_USED_VIEWS_MAX_LEN, &five, nullptr), 0);

    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_, "ZelcorGroupName", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(text_of(data), std::string("zcgroup", 8));
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_, "ShmemTotalAreaSize", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, std::vector<BYTE>({0, 0, 0x20, 0}));
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_, "CredmapAllowedDomainList", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(text_of(data), std::string(multi, sizeof multi));   // 11 bytes
    // A per-user row lives in the current user hive only.
    EXPECT_TRUE(raw(HKEY_CURRENT_USER, root_, "RecentlyUsedViewsMaxLen", &type, &data));
    EXPECT_FALSE(raw(HKEY_LOCAL_MACHINE, root_, "RecentlyUsedViewsMaxLen", &type, &data));

    char text[32];
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_ZELCOR_GROUP_NAME, sizeof text, text, nullptr), 0);
    EXPECT_STREQ(text, "zcgroup");
    DWORD n = 0;
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, 4, &n, nullptr), 0);
    EXPECT_EQ(n, 0x200000u);
    char mbuf[32];
    std::memset(mbuf, 'x', sizeof mbuf);
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_CREDMAP_ALLOWED_DOMAIN_LIST, sizeof mbuf, mbuf, nullptr), 0);
    EXPECT_EQ(std::string(mbuf, 11), std::string(multi, 11));

    // The internal helpers read the same values.
    std::string s;
    EXPECT_TRUE(vz::read_param_string(VZ_PARAM_ZELCOR_GROUP_NAME, &s));
    EXPECT_EQ(s, "zcgroup");
    EXPECT_TRUE(vz::read_param_dword(VZ_PARAM_RECENTLY_USED_VIEWS_MAX_LEN, &n));
    EXPECT_EQ(n, 5u);
    std::vector<std::string> list;
    EXPECT_EQ(vz::get_param_multi_string(VZ_PARAM_CREDMAP_ALLOWED_DOMAIN_LIST, &list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"dom1", "dom2"}));

    EXPECT_EQ(ntregy_del_param(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, nullptr), 0);
    EXPECT_EQ(ntregy_del_param(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, 4, &n, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(ParamStore, MissingRootReadsAsNotFound) {
    char text[16];
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_HOST_DATA, sizeof text, text, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ntregy_del_param(VZ_PARAM_HOST_DATA, nullptr), ERROR_FILE_NOT_FOUND);
    DWORD n = 77;
    EXPECT_FALSE(vz::read_param_dword(VZ_PARAM_LARGE_RIDS, &n));
    EXPECT_EQ(n, 77u);                                         // left alone
    std::string s = "kept";
    EXPECT_FALSE(vz::read_param_string(VZ_PARAM_PRODUCT_HOME, &s));
    EXPECT_EQ(s, "kept");
}

TEST_F(ParamStore, EmptyMultiStringIsWrittenAsZeroBytes) {
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_PRODUCT_INFO_KEYS, "\0", nullptr), 0);
    DWORD type = 0;
    std::vector<BYTE> data(3, 1);
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_, "ProductInfoKeys", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_TRUE(data.empty());
}

TEST_F(ParamStore, IndexThatIsNotARowIsRefused) {
    DWORD n = 1;
    for (int bad : {4, 5, 53, -1, 68, 100000}) {
        EXPECT_EQ(ntregy_set_param(bad, &n, nullptr), ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(ntregy_get_param(bad, 4, &n, nullptr), ERROR_INVALID_PARAMETER) << bad;
        EXPECT_EQ(ntregy_del_param(bad, nullptr), ERROR_INVALID_PARAMETER) << bad;
    }
    EXPECT_EQ(ntregy_set_param(VZ_PARAM_HOST_DATA, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, root_));     // nothing was written
    // The helpers refuse a row of another type.
    EXPECT_EQ(vz::get_param_dword(VZ_PARAM_HOST_DATA, &n), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(vz::set_param_string(VZ_PARAM_LARGE_RIDS, "1"), ERROR_INVALID_PARAMETER);
}

TEST_F(ParamStore, ValueLongerThanTheBufferIsMoreDataWithoutOverrun) {
    std::string home(200, 'h');
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_PRODUCT_HOME, home.c_str(), nullptr), 0);
    char buf[64 + 16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_PRODUCT_HOME, 64, buf, nullptr), ERROR_MORE_DATA);
    for (size_t i = 64; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << i;
    // The exact size fits.
    std::vector<char> exact(home.size() + 1);
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_PRODUCT_HOME, static_cast<DWORD>(exact.size()), exact.data(),
                               nullptr), 0);
    EXPECT_EQ(std::string(exact.data()), home);
    // The helper reads any length.
    std::string s;
    EXPECT_TRUE(vz::read_param_string(VZ_PARAM_PRODUCT_HOME, &s));
    EXPECT_EQ(s, home);
}

TEST_F(ParamStore, StoredTextWithoutTerminatorIsTerminated) {
    vzt::reg_set_raw(HKEY_LOCAL_MACHINE, root_, "HostData", REG_SZ, "C:\\data", 7);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_HOST_DATA, sizeof buf, buf, nullptr), 0);
    EXPECT_STREQ(buf, "C:\\data");
    // A number stored as text is not a number for the helpers.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root_, "LargeRIDs", "1");
    DWORD n = 9;
    EXPECT_EQ(vz::get_param_dword(VZ_PARAM_LARGE_RIDS, &n), ERROR_INVALID_DATA);
    EXPECT_EQ(n, 9u);
}

TEST_F(ParamStore, MachineNameConnectsOrFailsWithoutLocalEffects) {
    std::string self = "\\\\" + storetest::computer_name();
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_REGION, "north", self.c_str()), 0);
    char buf[16];
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_REGION, sizeof buf, buf, self.c_str()), 0);
    EXPECT_STREQ(buf, "north");

    HKEY probe = nullptr;
    LONG connect_error = RegConnectRegistryA(storetest::kUnreachableMachine, HKEY_LOCAL_MACHINE, &probe);
    ASSERT_NE(connect_error, 0);
    const char *away = storetest::kUnreachableMachine;
    EXPECT_EQ(ntregy_set_param(VZ_PARAM_REGION, "south", away), connect_error);
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_REGION, sizeof buf, buf, away), connect_error);
    EXPECT_EQ(ntregy_del_param(VZ_PARAM_REGION, away), connect_error);
    EXPECT_EQ(ntregy_set_rgy_passwd("pw", away), connect_error);
    EXPECT_EQ(ntregy_get_rgy_passwd(buf, sizeof buf, away), connect_error);
    EXPECT_EQ(ntregy_del_rgy_svrtype(away), connect_error);
    EXPECT_EQ(ntregy_del_zelcor_tree(away), connect_error);
    EXPECT_EQ(ntregy_update_product_info_keys("A\n", away), connect_error);
    // Nothing happened here.
    EXPECT_EQ(ntregy_get_param(VZ_PARAM_REGION, sizeof buf, buf, nullptr), 0);
    EXPECT_STREQ(buf, "north");
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, root_ + "\\Security"));
    std::vector<BYTE> data;
    EXPECT_FALSE(raw(HKEY_LOCAL_MACHINE, root_, "ProductInfoKeys", nullptr, &data));
}

TEST_F(ParamStore, RegistryPassword) {
    vzt::TraceCapture trace;
    const char secret[] = "s3cr3t-Pw";
    ASSERT_EQ(ntregy_set_rgy_passwd(secret, nullptr), 0);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_ + "\\Security", "RegPasswd", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data.size(), sizeof secret);
    char buf[32];
    EXPECT_EQ(ntregy_get_rgy_passwd(buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, secret);
    EXPECT_EQ(ntregy_get_rgy_passwd(buf, 4, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(ntregy_set_rgy_passwd(nullptr, nullptr), ERROR_INVALID_PARAMETER);
    for (const std::string &line : trace.lines())
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // The key was handed to the protection with the right to set its access
    // list: neither Users nor Everyone may read it any more.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (root_ + "\\Security").c_str(), 0,
                            READ_CONTROL | KEY_WOW64_32KEY, &key), 0);
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd), 0u);
    ASSERT_NE(dacl, nullptr);
    BYTE users[SECURITY_MAX_SID_SIZE], everyone[SECURITY_MAX_SID_SIZE];
    DWORD n1 = sizeof users, n2 = sizeof everyone;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &n1));
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &n2));
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void **>(&ace)));
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        EXPECT_FALSE(EqualSid(&ace->SidStart, users)) << i;
        EXPECT_FALSE(EqualSid(&ace->SidStart, everyone)) << i;
    }
    LocalFree(sd);
    RegCloseKey(key);
    ASSERT_EQ(ntregy_set_rgy_passwd("", nullptr), 0);
    EXPECT_EQ(ntregy_get_rgy_passwd(buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(ParamStore, ServerTypeDeletionTreatsMissingAsDone) {
    EXPECT_EQ(ntregy_del_rgy_svrtype(nullptr), 0);          // no root at all
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_SERVER_TYPE, "full", nullptr), 0);
    EXPECT_EQ(ntregy_del_rgy_svrtype(nullptr), 0);
    std::vector<BYTE> data;
    EXPECT_FALSE(raw(HKEY_LOCAL_MACHINE, root_, "ServerType", nullptr, &data));
    EXPECT_EQ(ntregy_del_rgy_svrtype(nullptr), 0);          // root there, value missing
}

TEST_F(ParamStore, KeyChainRemovalStopsUnderASiblingProduct) {
    ASSERT_EQ(ntregy_set_rgy_passwd("pw", nullptr), 0);
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_HOST_DATA, "C:\\d", nullptr), 0);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, "Software\\Orvent\\OtherProduct", "v", "1");
    EXPECT_EQ(ntregy_del_zelcor_tree(nullptr), 0);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Zelcor"));
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent\\OtherProduct"));
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent"));
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software"));
}

TEST_F(ParamStore, KeyChainRemovalKeepsAnotherVersionAndSoftware) {
    ASSERT_EQ(ntregy_set_param(VZ_PARAM_HOST_DATA, "C:\\d", nullptr), 0);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Zelcor\\OldVersion", "v", "1");
    EXPECT_EQ(ntregy_del_zelcor_tree(nullptr), 0);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, root_));
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Zelcor\\OldVersion"));

    // Alone, the whole chain goes; \Software stays. Nothing left: still 0.
    vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Zelcor\\OldVersion");
    ASSERT_EQ(ntregy_set_rgy_passwd("pw", nullptr), 0);
    EXPECT_EQ(ntregy_del_zelcor_tree(nullptr), 0);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent"));
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software"));
    EXPECT_EQ(ntregy_del_zelcor_tree(nullptr), 0);
}

TEST_F(ParamStore, ProductInfoKeysFromLines) {
    ASSERT_EQ(ntregy_update_product_info_keys("A\r\nB\n", nullptr), 0);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_, "ProductInfoKeys", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(text_of(data), std::string("A\0B\0\0", 5));
    // An empty line ends the list for the byte count too.
    ASSERT_EQ(ntregy_update_product_info_keys("K1\n\nK2\n", nullptr), 0);
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_, "ProductInfoKeys", &type, &data));
    EXPECT_EQ(text_of(data), std::string("K1\0\0", 4));
    ASSERT_EQ(ntregy_update_product_info_keys("", nullptr), 0);
    ASSERT_TRUE(raw(HKEY_LOCAL_MACHINE, root_, "ProductInfoKeys", &type, &data));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(ntregy_update_product_info_keys(nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

// ---- privilege switches (decided once per process: run in children) ------

std::string switch_value_name(const char *stem) {
    char name[46];
    std::string computer = storetest::computer_name();
    EXPECT_TRUE(vz::privilege_value_name(stem, computer.c_str(), name, sizeof name));
    return name;
}

struct SwitchRace {
    HANDLE go;
    int *out;
};

DWORD WINAPI race_switches(void *p) {
    SwitchRace *a = static_cast<SwitchRace *>(p);
    WaitForSingleObject(a->go, INFINITE);
    a->out[0] = ntregy_admins_are_privileged();
    a->out[1] = ntregy_zcgroup_is_privileged();
    return 0;
}

// Exit code: admins * 10 + group, after 8 threads raced on the first calls
// and agreed (99 when they did not).
VZT_CHILD(privilege_switches) {
    (void)args;
    const int kThreads = 8;
    int results[kThreads][2] = {};
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SwitchRace targs[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        targs[i] = {go, results[i]};
        threads[i] = CreateThread(nullptr, 0, race_switches, &targs[i], 0, nullptr);
    }
    SetEvent(go);
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(go);
    for (int i = 1; i < kThreads; ++i)
        if (results[i][0] != results[0][0] || results[i][1] != results[0][1]) return 99;
    // Kept for the life of the process, whatever the registry says now.
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ntregy_get_common_key() + 1, 0, nullptr, 0,
                        KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr) == 0) {
        DWORD flip = results[0][0] ? 0 : 1;
        RegSetValueExA(k, switch_value_name("AdminsArePrivileged").c_str(), 0, REG_DWORD,
                       reinterpret_cast<BYTE *>(&flip), 4);
        RegCloseKey(k);
    }
    if (ntregy_admins_are_privileged() != results[0][0]) return 98;
    return results[0][0] * 10 + results[0][1];
}

TEST_F(ParamStore, PrivilegeSwitches) {
    struct Case {
        int admins_value, group_value;   // -1: no value
        DWORD expected;
    } cases[] = {
        {-1, -1, 1},    // admins not privileged, the group is
        {1, 0, 10},
        {7, -1, 11},
        {0, 5, 1},
    };
    for (const Case &c : cases) {
        vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, root_);
        // A value for another computer never counts.
        vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root_, "AdminsArePrivileged_12611", 1);
        vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root_, "AdminsArePrivileged", 1);
        if (c.admins_value >= 0)
            vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root_, switch_value_name("AdminsArePrivileged"),
                               static_cast<DWORD>(c.admins_value));
        if (c.group_value >= 0)
            vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root_, switch_value_name("ZCGroupIsPrivileged"),
                               static_cast<DWORD>(c.group_value));
        vzt::ChildResult r = vzt::run_child("privilege_switches");
        EXPECT_EQ(r.exit_code, c.expected) << c.admins_value << "/" << c.group_value << r.output;
    }
    // Decided now, in this process, without keeping.
    EXPECT_EQ(vz::decide_privilege_switch("ZCGroupIsPrivileged", 1), 1);
}

} // namespace
