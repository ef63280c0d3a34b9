// The "VDD" list in the registry and deletion at restart.
#include "vztest.h"
#include "service_lock.h"
#include "varuzav.h"
#include <string>
#include <vector>

namespace {

const char kKey[] = "System\\CurrentControlSet\\Control\\VirtualDeviceDrivers";

std::string ms(std::initializer_list<const char *> names) {
    std::string s;
    for (const char *n : names) {
        s += n;
        s.push_back('\0');
    }
    s.push_back('\0');
    return s;
}

// Keeps the machine's "VDD" value (and the service manager lock, which
// also guards this machine-wide list between test programs) and puts it
// back afterwards.
class VddList : public ::testing::Test {
protected:
    void SetUp() override {
        lock_.reset(new vzt::ServiceManagerLock);
        had_ = vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kKey, "VDD", &type_, &saved_);
        key_existed_ = vzt::reg_key_exists(HKEY_LOCAL_MACHINE, kKey);
    }
    void TearDown() override {
        if (had_)
            vzt::reg_set_raw(HKEY_LOCAL_MACHINE, kKey, "VDD", type_, saved_.data(),
                             static_cast<DWORD>(saved_.size()));
        else
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kKey, "VDD");
        if (!key_existed_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
        lock_.reset();
    }
    void set(const std::string &list) {
        vzt::reg_set_raw(HKEY_LOCAL_MACHINE, kKey, "VDD", REG_MULTI_SZ, list.data(),
                         static_cast<DWORD>(list.size()));
    }
    std::string get() {
        std::vector<BYTE> data;
        DWORD type = 0;
        if (!vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kKey, "VDD", &type, &data)) return "(none)";
        return std::string(data.begin(), data.end());
    }
    std::unique_ptr<vzt::ServiceManagerLock> lock_;
    bool had_ = false, key_existed_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> saved_;
};

TEST_F(VddList, AddAndRemoveEditTheListOnce) {
    set(ms({"vdd1.dll"}));
    EXPECT_EQ(varuzav_install_vdd("lyfsvdd.dll"), 0u);
    EXPECT_EQ(get(), ms({"vdd1.dll", "lyfsvdd.dll"}));
    EXPECT_EQ(varuzav_install_vdd("LYFSVDD.DLL"), 0u);
    EXPECT_EQ(get(), ms({"vdd1.dll", "lyfsvdd.dll"}));
    EXPECT_EQ(varuzav_uninstall_vdd("nothere.dll"), 0u);
    EXPECT_EQ(get(), ms({"vdd1.dll", "lyfsvdd.dll"}));
    EXPECT_EQ(varuzav_uninstall_vdd("vdd1.DLL"), 0u);
    EXPECT_EQ(get(), ms({"lyfsvdd.dll"}));
    EXPECT_EQ(varuzav_uninstall_vdd("lyfsvdd.dll"), 0u);
    EXPECT_EQ(get(), std::string("\0", 1));
}

TEST_F(VddList, AListBeyondTheOldWorkingCopyGrowsAndOverlongNamesAreRefused) {
    // 60 names of 20 characters: 1,261 bytes, more than a 1,024-byte copy.
    std::string big;
    for (int i = 0; i < 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "driver-number-%04d.dll", i);
        big += name;
        big.push_back('\0');
    }
    set(big + std::string("\0", 1));
    EXPECT_EQ(varuzav_install_vdd("lyfsvdd.dll"), 0u);
    EXPECT_EQ(get(), big + ms({"lyfsvdd.dll"}));
    std::string overlong(260, 'n');
    EXPECT_EQ(varuzav_install_vdd(overlong.c_str()), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(varuzav_uninstall_vdd(overlong.c_str()), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(varuzav_install_vdd(""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(varuzav_install_vdd(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(get(), big + ms({"lyfsvdd.dll"}));
}

TEST_F(VddList, MissingValueIsNotCreated) {
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kKey, "VDD");
    EXPECT_EQ(varuzav_install_vdd("lyfsvdd.dll"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(varuzav_uninstall_vdd("lyfsvdd.dll"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(get(), "(none)");
}

TEST(DeleteOnReboot, IsScheduledOrTheErrorReturned) {
    // Scheduling needs the right to write the pending list (administrators):
    // the Wine user has it. The file stays until the restart.
    vzt::TempDir dir;
    std::string f = dir.file("old.dll");
    vzt::write_file(f, "x");
    EXPECT_EQ(varuzav_delete_on_reboot(f.c_str()), 0u);
    EXPECT_NE(GetFileAttributesA(f.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(varuzav_delete_on_reboot(""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
