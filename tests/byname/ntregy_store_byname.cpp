// The configuration store (parameter table, driver parameters, per-user
// lists, geometry) and the key hash functions, called by name.
#include "byname.h"
#include "vztest.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef DWORD (*datatype_fn)(int);
typedef LONG (*get_param_fn)(int, DWORD, void *, const char *);
typedef LONG (*set_param_fn)(int, const void *, const char *);
typedef LONG (*machine_fn)(const char *);
typedef LONG (*text_machine_fn)(const char *, const char *);
typedef LONG (*name_fn)(const char *);
typedef int (*default_fn)(int, void *, DWORD);
typedef int (*index_answer_fn)(int);
typedef LONG (*get_geometry_fn)(const char *, LONG *, LONG *, LONG *, LONG *, const char *);
typedef DWORD (*hash_fn)(const void *);
typedef int (*keycmp_fn)(const void *, const void *);
typedef const char *(*common_key_fn)(void);

const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";

// The product root emptied for the test (the same named lock as the store's
// own tests, so that the architectures do not meet in the same keys).
class ByNameStore : public ::testing::Test {
protected:
    ByNameStore() {
        lock_ = CreateMutexA(nullptr, FALSE, "Local\\vzt-product-root-registry");
        if (lock_) WaitForSingleObject(lock_, 120000);
        sandbox_ = new vzt::RegistrySandbox();
    }
    ~ByNameStore() override {
        delete sandbox_;
        if (lock_) {
            ReleaseMutex(lock_);
            CloseHandle(lock_);
        }
    }
    std::vector<BYTE> raw(HKEY hive, const std::string &path, const char *name, DWORD *type = nullptr) {
        std::vector<BYTE> data;
        if (!vzt::reg_get_raw(hive, path, name, type, &data)) data.assign({0xEE, 0xEE});
        return data;
    }
private:
    HANDLE lock_ = nullptr;
    vzt::RegistrySandbox *sandbox_ = nullptr;
};

TEST(ByNameStoreExports, EveryExportResolves) {
    const char *names[] = {
        "ntregy_get_datatype", "ntregy_get_param", "ntregy_set_param", "ntregy_del_param",
        "ntregy_get_rgy_passwd", "ntregy_set_rgy_passwd", "ntregy_del_rgy_svrtype",
        "ntregy_del_zelcor_tree", "ntregy_update_product_info_keys",
        "ntregy_admins_are_privileged", "ntregy_zcgroup_is_privileged",
        "ntregy_get_lyfs_datatype", "ntregy_get_lyfs_param", "ntregy_get_installed_lyfs_param",
        "ntregy_set_lyfs_param", "ntregy_del_lyfs_param", "ntregy_get_default_param",
        "ntregy_default_lyfs_param", "ntregy_should_install_default_lyfs_param",
        "ntregy_add_persistent_vob", "ntregy_remove_persistent_vob", "ntregy_add_to_recent_views",
        "ntregy_del_from_recent_views", "ntregy_set_app_geometry", "ntregy_get_app_geometry",
        "ntregy_set_app_param", "ntregy_get_app_param", "phash_int_hash_fn", "phash_int_keycmp_fn",
        "phash_str_hash_fn", "phash_str_keycmp_fn", "phash_sid_hash_fn", "phash_sid_keycmp_fn"};
    for (const char *n : names) EXPECT_NE(GetProcAddress(byname::dll(), n), nullptr) << n;
    for (const char *n : {"param_row", "lyfs_row"}) EXPECT_EQ(GetProcAddress(byname::dll(), n), nullptr);
}

TEST(ByNameStoreExports, TablesAndHashes) {
    auto datatype = byname::fn<datatype_fn>("ntregy_get_datatype");
    EXPECT_EQ(datatype(6), 7u);
    EXPECT_EQ(datatype(21), 4u);
    EXPECT_EQ(datatype(0), 1u);
    for (int bad : {4, 5, 53, -1, 68}) EXPECT_EQ(datatype(bad), 0u) << bad;

    auto get_default = byname::fn<default_fn>("ntregy_get_default_param");
    char small[10];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(get_default(22, small, sizeof small), 1);                 // logdir
    EXPECT_EQ(std::string(small, sizeof small), std::string(10, '#'));
    DWORD n = 0;
    EXPECT_EQ(get_default(1, &n, 4), 0);                                // auditbufsiz
    EXPECT_EQ(n, 16384u);
    auto should = byname::fn<index_answer_fn>("ntregy_should_install_default_lyfs_param");
    EXPECT_EQ(should(0), 0);
    EXPECT_EQ(should(1), 1);
    EXPECT_EQ(should(48), 0);
    EXPECT_EQ(should(49), 1);
    EXPECT_EQ(should(51), 1);
    EXPECT_EQ(byname::fn<datatype_fn>("ntregy_get_lyfs_datatype")(51), 0u);

    auto str_hash = byname::fn<hash_fn>("phash_str_hash_fn");
    EXPECT_EQ(str_hash("ab"), 12611u);
    EXPECT_EQ(str_hash("\xE9"), 0xFFFFFFE9u);                           // the byte counts as -23
    EXPECT_EQ(str_hash(""), 0u);
    EXPECT_EQ(byname::fn<keycmp_fn>("phash_str_keycmp_fn")("Ab", "ab"), 0);
    DWORD v = 576, w = 576;
    EXPECT_EQ(byname::fn<hash_fn>("phash_int_hash_fn")(&v), 576u);
    EXPECT_EQ(byname::fn<keycmp_fn>("phash_int_keycmp_fn")(&v, &w), 1);
    BYTE admins[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};   // S-1-5-32-544
    BYTE copy[16];
    std::memcpy(copy, admins, sizeof copy);
    EXPECT_EQ(byname::fn<hash_fn>("phash_sid_hash_fn")(admins), 576u);
    EXPECT_NE(byname::fn<keycmp_fn>("phash_sid_keycmp_fn")(admins, copy), 0);
}

TEST_F(ByNameStore, ParametersAndProductKeys) {
    auto set = byname::fn<set_param_fn>("ntregy_set_param");
    auto get = byname::fn<get_param_fn>("ntregy_get_param");
    DWORD type = 0;
    ASSERT_EQ(set(6, "\0", nullptr), 0);                                 // the empty list
    EXPECT_TRUE(raw(HKEY_LOCAL_MACHINE, kRoot, "ProductInfoKeys", &type).empty());
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    ASSERT_EQ(byname::fn<text_machine_fn>("ntregy_update_product_info_keys")("A\r\nB\n", nullptr), 0);
    std::vector<BYTE> keys = raw(HKEY_LOCAL_MACHINE, kRoot, "ProductInfoKeys");
    EXPECT_EQ(std::string(keys.begin(), keys.end()), std::string("A\0B\0\0", 5));

    std::string home(100, 'p');
    ASSERT_EQ(set(8, home.c_str(), nullptr), 0);
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(get(8, 32, buf, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(std::string(buf + 32, 8), std::string(8, '#'));
    EXPECT_EQ(get(4, sizeof buf, buf, nullptr), ERROR_INVALID_PARAMETER);

    HKEY probe = nullptr;
    const char *unreachable = "\\\\vzt-no-such-host-b7";
    LONG connect_error = RegConnectRegistryA(unreachable, HKEY_LOCAL_MACHINE, &probe);
    ASSERT_NE(connect_error, 0);
    EXPECT_EQ(set(8, "elsewhere", unreachable), connect_error);
    EXPECT_EQ(get(8, sizeof buf, buf, unreachable), connect_error);
    std::vector<BYTE> kept = raw(HKEY_LOCAL_MACHINE, kRoot, "ProductHome");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), home + '\0');      // nothing done here

    EXPECT_EQ(byname::fn<machine_fn>("ntregy_del_rgy_svrtype")(nullptr), 0);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Sibling", "v", "1");
    ASSERT_EQ(byname::fn<text_machine_fn>("ntregy_set_rgy_passwd")("pw", nullptr), 0);
    EXPECT_EQ(byname::fn<machine_fn>("ntregy_del_zelcor_tree")(nullptr), 0);
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Zelcor"));
    EXPECT_TRUE(vzt::reg_key_exists(HKEY_LOCAL_MACHINE, "Software\\Orvent\\Sibling"));
}

TEST_F(ByNameStore, ListsAndGeometry) {
    auto add_view = byname::fn<name_fn>("ntregy_add_to_recent_views");
    for (const char *v : {"a", "b", "c", "d", "e", "f"}) ASSERT_EQ(add_view(v), 0);
    std::vector<BYTE> views = raw(HKEY_CURRENT_USER, kRoot, "RecentlyUsedViews");
    EXPECT_EQ(std::string(views.begin(), views.end()), std::string("f,e,d,c,b", 10));
    EXPECT_EQ(raw(HKEY_CURRENT_USER, kRoot, "RecentlyUsedViewsMaxLen"), std::vector<BYTE>({5, 0, 0, 0}));

    auto add_vob = byname::fn<name_fn>("ntregy_add_persistent_vob");
    vzt::reg_set_sz(HKEY_CURRENT_USER, kRoot, "PersistentVOBs", std::string(8189, 'v'));
    EXPECT_EQ(add_vob("w"), 0);                                          // 8191 characters: fits
    EXPECT_EQ(raw(HKEY_CURRENT_USER, kRoot, "PersistentVOBs").size(), 8192u);
    vzt::reg_set_sz(HKEY_CURRENT_USER, kRoot, "PersistentVOBs", std::string(8190, 'v'));
    EXPECT_EQ(add_vob("xy"), 8192);                                       // full, nothing written
    EXPECT_EQ(raw(HKEY_CURRENT_USER, kRoot, "PersistentVOBs").size(), 8191u);

    vzt::reg_set_sz(HKEY_CURRENT_USER, std::string(kRoot) + "\\zcapp", "Geometry", "10 20 30");
    LONG a = 0, b = 0, c = 0, d = -1;
    auto get_geometry = byname::fn<get_geometry_fn>("ntregy_get_app_geometry");
    EXPECT_EQ(get_geometry("zcapp", &a, &b, &c, &d, nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(c, 30);
    EXPECT_EQ(d, -1);
}


std::string tool() { return "\"" + vzt::self_dir() + "zcadmin.exe\""; }

TEST_F(ByNameStore, ZcadminParameters) {
    vzt::ChildResult r = vzt::run_command(tool() + " param set ShmemTotalAreaSize 0x100000");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(raw(HKEY_LOCAL_MACHINE, kRoot, "ShmemTotalAreaSize"), std::vector<BYTE>({0, 0, 0x10, 0}));
    r = vzt::run_command(tool() + " param set 48 dom1 dom2");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    std::vector<BYTE> multi = raw(HKEY_LOCAL_MACHINE, kRoot, "CredmapAllowedDomainList");
    EXPECT_EQ(std::string(multi.begin(), multi.end()), std::string("dom1\0dom2\0\0", 11));
    r = vzt::run_command(tool() + " param set hostdata C:\\zc\\data");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool() + " param get 45");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_NE(r.output.find("1048576"), std::string::npos) << r.output;

    // Bad input: exit code 2 and nothing written.
    for (const char *bad : {" param set ShmemTotalAreaSize 12abc", " param set ShmemTotalAreaSize",
                            " param set HostData a b", " param set 4 x", " param set NoSuchName 1",
                            " param set DomainMappingEnabled 1", " param get", " param frob"}) {
        r = vzt::run_command(tool() + bad);
        EXPECT_EQ(r.exit_code, 2u) << bad << "\n" << r.output;
    }
    EXPECT_EQ(raw(HKEY_LOCAL_MACHINE, kRoot, "ShmemTotalAreaSize"), std::vector<BYTE>({0, 0, 0x10, 0}));
    EXPECT_EQ(raw(HKEY_LOCAL_MACHINE, kRoot, "DomainMappingEnabled"), std::vector<BYTE>({0xEE, 0xEE}));

    r = vzt::run_command(tool() + " param list");
    ASSERT_EQ(r.exit_code, 0u);
    EXPECT_NE(r.output.find("CredmapAllowedDomainList"), std::string::npos);
    EXPECT_NE(r.output.find("\"dom1\" \"dom2\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"C:\\zc\\data\""), std::string::npos) << r.output;
    r = vzt::run_command(tool() + " report");
    EXPECT_NE(r.output.find("== parameters =="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("admins are privileged:     no"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("product group privileged:  yes"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ShmemTotalAreaSize"), std::string::npos) << r.output;

    r = vzt::run_command(tool() + " param del ShmemTotalAreaSize --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool() + " param del ShmemTotalAreaSize --yes");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    r = vzt::run_command(tool() + " param get HostData --machine \\\\vzt-no-such-host-b7");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
}

TEST_F(ByNameStore, ZcadminListsAndDriverDefaults) {
    vzt::ChildResult r = vzt::run_command(tool() + " views add v1");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool() + " views add v2");
    std::vector<BYTE> views = raw(HKEY_CURRENT_USER, kRoot, "RecentlyUsedViews");
    EXPECT_EQ(std::string(views.begin(), views.end()), std::string("v2,v1", 6));
    r = vzt::run_command(tool() + " vobs add \\vobs\\src");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool() + " vobs add a,b");
    EXPECT_EQ(r.exit_code, 2u) << r.output;
    r = vzt::run_command(tool() + " vobs remove --yes");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(raw(HKEY_CURRENT_USER, kRoot, "PersistentVOBs"), std::vector<BYTE>({0}));

    // The driver table without touching its keys: list shows the defaults,
    // bad input is refused before anything is written.
    r = vzt::run_command(tool() + " lyfs list");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("\"\\DosDevices\\C:\\lyfslogs\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("auditbufsiz"), std::string::npos);
    r = vzt::run_command(tool() + " lyfs set auditbufsiz lots");
    EXPECT_EQ(r.exit_code, 2u) << r.output;
    r = vzt::run_command(tool() + " lyfs set nosuch 1");
    EXPECT_EQ(r.exit_code, 2u) << r.output;
    r = vzt::run_command(tool() + " lyfs set xnsuffix ##");
    EXPECT_EQ(r.exit_code, 2u) << r.output;                  // a read-only row
}

} // namespace
