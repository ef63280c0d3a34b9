// The registry view of the product's keys: below HKEY_LOCAL_MACHINE\Software
// (here or on a connected machine) the 32-bit view, in both builds; anywhere
// else the caller's own.
#include "store_fixture.h"
#include "ntregy/hive.h"
#include "ntregy/regpath.h"

namespace {

TEST(RegistryView, ByHiveAndPath) {
    // Any value that is no predefined hive stands for a connected machine hive.
    HKEY connected = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7A10));
    HKEY other_key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7A14));
    ASSERT_EQ(vz::note_machine_hive(connected), 0);
    struct Case {
        HKEY hive;
        const char *path;
        REGSAM view;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, "\\Software\\Orvent\\Zelcor\\CurrentVersion", KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, "\\\\Software", KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvent", KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, "software\\\\x", KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, "SoftwareX\\Orvent", 0},
        {HKEY_LOCAL_MACHINE, "Softwar", 0},
        {HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\lyfs\\Parameters", 0},
        {HKEY_LOCAL_MACHINE, "", 0},
        {HKEY_LOCAL_MACHINE, nullptr, 0},
        {HKEY_CURRENT_USER, "\\Software\\Orvent\\Zelcor\\CurrentVersion", 0},
        {HKEY_USERS, "Software", 0},
        {connected, "\\Software\\Orvent", KEY_WOW64_32KEY},
        {connected, "SYSTEM\\CurrentControlSet", 0},
        {other_key, "Software\\Orvent", 0},    // a key, not a machine hive
    };
    for (const Case &c : cases)
        EXPECT_EQ(vz::registry_view(c.hive, c.path), c.view) << (c.path ? c.path : "(null)");
    // Known until it is closed.
    vz::forget_machine_hive(connected);
    EXPECT_EQ(vz::registry_view(connected, "Software\\Orvent"), 0u);
    EXPECT_TRUE(vz::leads_into_software("Software"));
    EXPECT_FALSE(vz::leads_into_software("\\"));
}

class ProductView : public storetest::ProductRoot {};

TEST_F(ProductView, PrimitivesWorkInTheProductsView) {
    const std::string probe = root_ + "\\ViewProbe";
    const BYTE one[] = "1";
    ASSERT_EQ(ntregy_create_value(HKEY_LOCAL_MACHINE, ("\\" + probe).c_str(), "v", one, 2, REG_SZ,
                                  nullptr), 0);
    auto in_view = [](const std::string &path, REGSAM view) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &k) != 0) return false;
        RegCloseKey(k);
        return true;
    };
    EXPECT_TRUE(in_view(probe, KEY_WOW64_32KEY));
    EXPECT_FALSE(in_view(probe, KEY_WOW64_64KEY));
    // Reading back through the primitives finds it; a caller that names a
    // view keeps it.
    HKEY key = nullptr;
    ASSERT_EQ(ntregy_get_handle(HKEY_LOCAL_MACHINE, probe.c_str(), KEY_READ, &key), 0);
    ntregy_close_key(key);
    EXPECT_EQ(ntregy_get_handle(HKEY_LOCAL_MACHINE, probe.c_str(), KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_FILE_NOT_FOUND);
    char buf[4] = {};
    EXPECT_EQ(ntregy_get_value(HKEY_LOCAL_MACHINE, probe.c_str(), "v", reinterpret_cast<BYTE *>(buf),
                               sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "1");
    // Deleted in the same view, through this machine's name as well.
    HKEY remote = nullptr;
    ASSERT_EQ(ntregy_connect_remote(("\\\\" + storetest::computer_name()).c_str(), HKEY_LOCAL_MACHINE,
                                    &remote), 0);
    EXPECT_EQ(ntregy_del_value(remote, probe.c_str(), "v"), 0);
    EXPECT_EQ(ntregy_del_key(remote, probe.c_str()), 0);
    ntregy_close_key(remote);
    EXPECT_FALSE(in_view(probe, KEY_WOW64_32KEY));
}

} // namespace
