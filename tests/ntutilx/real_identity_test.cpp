// The identity unit over Wine's own security authority and accounts (this
// machine is in no domain): the account domain, BUILTIN, the current user,
// the product group given as SID text; nt_init; the password key's list.
//
// Isolation: the areas are this process's own (private_areas.cpp); registry
// changes go through vzt::RegistrySandbox; state decided once per process
// (nt_init on a forced platform, the well-known SID table) is tested in
// child processes.
#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include "ntregy/password_key.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity.h"
#include "ntutilx/identity_internal.h"
#include "ntutil/wellknown_identity.h"
#include "varuzav.h"
#include "vztest.h"
#include "w32/text.h"

namespace {

std::string root() {
    const char *k = ntregy_get_common_key();
    return k[0] == '\\' ? k + 1 : k;
}

std::string text(PSID sid) {
    char buf[200];
    return sid && nt_sid_to_str(sid, buf, sizeof buf) ? buf : "(null)";
}

class RealIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<vzt::RegistrySandbox>();
        nt_init();
        vz::identity_reset_for_tests();
    }
    void TearDown() override {
        vz::identity_reset_for_tests();
        sandbox.reset();
    }
    std::unique_ptr<vzt::RegistrySandbox> sandbox;
};

TEST_F(RealIdentityTest, AccountDomainBuiltinAndNoDomain) {
    const vz::LsaDomainFacts *account = vz::nt_account_domain_info();
    ASSERT_NE(account, nullptr);
    ASSERT_NE(account->sid, nullptr);
    PSID user = nullptr;
    ASSERT_TRUE(nt_get_user_sid(&user));
    PSID user_domain = nullptr;
    ASSERT_EQ(nt_sid_domain_part(user, &user_domain), 0);
    EXPECT_EQ(text(nt_account_domain_sid()), text(user_domain));
    EXPECT_EQ(nt_is_account_domain_sid(user_domain), 1);
    DWORD offset = 0;
    EXPECT_EQ(nt_domain_kind(user_domain, &offset), NT_DOMAIN_ACCOUNT);
    EXPECT_EQ(offset, 0x30000u);
    const char *name = nullptr;
    EXPECT_EQ(ntx_get_trusted_posix_offset(user_domain, &name), 0x30000u);
    char account_name[128];
    ASSERT_EQ(nt_account_domain_name(account_name, sizeof account_name), 1);
    EXPECT_STREQ(name, account_name);
    EXPECT_STREQ(nt_sid_domain_name(user), account_name);
    EXPECT_EQ(text(ntx_trusted_posix_offset_to_domain_sid(0x30000, nullptr)), text(user_domain));
    free(user_domain);

    BYTE builtin[12] = {1, 1, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0};
    EXPECT_EQ(nt_domain_kind(builtin, &offset), NT_DOMAIN_BUILTIN);
    EXPECT_EQ(offset, 0x20000u);

    // Wine's machine is in no domain.
    EXPECT_EQ(nt_primary_domain_sid(), nullptr);
    EXPECT_EQ(nt_in_domain(), 0);
    EXPECT_EQ(nt_in_ds_domain(), 0);
    EXPECT_EQ(nt_trusted_domains(), nullptr);
    wchar_t *dc = nullptr;
    EXPECT_EQ(nt_find_dc(L"ANY", &dc), static_cast<DWORD>(NERR_DCNotFound));
    EXPECT_EQ(vz::identity_well_known_sid(NT_WKS_DOMAIN_ADMINS), nullptr);
    EXPECT_EQ(text(vz::identity_well_known_sid(NT_WKS_LOCAL_ADMINISTRATOR)),
              text(nt_account_domain_sid()) + "-500");
}

TEST_F(RealIdentityTest, CurrentUserResolvesInItsOwnDomain) {
    char user[257];
    DWORD n = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &n));
    char account_name[128];
    ASSERT_EQ(nt_account_domain_name(account_name, sizeof account_name), 1);
    EXPECT_STREQ(vz::nt_own_domain_name(), account_name);
    BYTE sid[68];
    char domain[65];
    DWORD sid_size = sizeof sid, domain_size = sizeof domain;
    SID_NAME_USE use = SidTypeUnknown;
    char qualified[322];
    ASSERT_EQ(vz::nt_lookup_account_name(nullptr, user, sid, &sid_size, domain, &domain_size, &use,
                                         qualified, sizeof qualified),
              1);
    EXPECT_EQ(std::string(qualified), std::string(account_name) + "\\" + user);
    PSID me = nullptr;
    ASSERT_TRUE(nt_get_user_sid(&me));
    EXPECT_EQ(text(sid), text(me));
    EXPECT_EQ(use, SidTypeUser);
}

TEST_F(RealIdentityTest, ProductGroupGivenAsSidText) {
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", "S-1-5-32-544");
    vz::identity_reset_for_tests();
    EXPECT_STREQ(nt_product_group_name(), "S-1-5-32-544");
    EXPECT_EQ(text(nt_product_group_sid()), "S-1-5-32-544");
    char key[322] = "S-1-5-32-544";
    BYTE data[68] = {};
    ASSERT_TRUE(vz::table_lookup(vz::identity_account_name_table(), key, data, sizeof data));
    EXPECT_EQ(text(data), "S-1-5-32-544");
    // SID text of an account that is no group is refused.
    PSID me = nullptr;
    ASSERT_TRUE(nt_get_user_sid(&me));
    EXPECT_EQ(vz::nt_sid_account_record(me), nullptr);
}

TEST_F(RealIdentityTest, ProductGroupByNameOnThisMachine) {
    // BUILTIN's Administrators through the platform's lookup, with ".\"
    // turned into this machine's name (Wine answers for both forms).
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", "Administrators");
    vz::identity_reset_for_tests();
    EXPECT_EQ(text(nt_product_group_sid()), "S-1-5-32-544");
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", ".\\Administrators");
    vz::identity_reset_for_tests();
    char account_name[128];
    ASSERT_EQ(nt_account_domain_name(account_name, sizeof account_name), 1);
    EXPECT_EQ(std::string(nt_product_group_name()), std::string(account_name) + "\\Administrators");
}

TEST_F(RealIdentityTest, InitCreatesTheTablesOnce) {
    void *names = vz::identity_account_name_table();
    void *map = vz::identity_domain_group_map();
    ASSERT_NE(names, nullptr);
    ASSERT_NE(map, nullptr);
    nt_init();
    EXPECT_EQ(vz::identity_account_name_table(), names);
    EXPECT_EQ(vz::identity_domain_group_map(), map);
}

VZT_CHILD(init_on_forced_platform) {
    (void)args;
    nt_init();
    nt_init();
    if (vz::identity_account_name_table() || vz::identity_domain_group_map()) return 10;
    // Initialised all the same: a later call on another platform would still
    // do nothing (the flag is set).
    return 0;
}

TEST(IdentityInit, NoTablesOffTheNtFamily) {
    vzt::ChildResult r = vzt::run_child("init_on_forced_platform", {}, {{"ORVENT_FORCE_PLATFORM", "win95"}});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

// ---- the password key's access list -------------------------------------------------

VZT_CHILD(password_key_acl) {
    std::string path = args.empty() ? "" : args[0];
    bool expect_group = args.size() > 1 && args[1] == "group";
    nt_init();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 10;
    vz::protect_password_key(key);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               &dacl, nullptr, &sd);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || !dacl) return 11;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    int result = 0;
    if (!(control & SE_DACL_PROTECTED)) result = 12;
    DWORD expected = expect_group ? 3 : 2;
    if (!result && dacl->AceCount != expected) result = 13;
    for (DWORD i = 0; !result && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE *ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void **>(&ace))) { result = 14; break; }
        if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) { result = 15; break; }
        PSID sid = &ace->SidStart;
        std::string t = text(sid);
        if (t == "S-1-5-18" || t == "S-1-5-32-544") {
            if ((ace->Mask & KEY_ALL_ACCESS) != KEY_ALL_ACCESS) result = 16;
        } else if (t == "S-1-5-32-545" && expect_group) {
            if (ace->Mask != KEY_READ) result = 17;
        } else {
            result = 18;
        }
    }
    LocalFree(sd);
    return result;
}

TEST(PasswordKey, ProtectedListForSystemAdministratorsAndTheGroup) {
    vzt::RegistrySandbox sandbox;
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root(), "InstallConfiguration", 0);
    std::string path = "Software\\vzt-pwkey-" + std::to_string(GetCurrentProcessId()) + "\\Security";
    // The product group (BUILTIN\Users here) may read.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", "S-1-5-32-545");
    vzt::ChildResult r = vzt::run_child("password_key_acl", {path, "group"});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    // A group that does not resolve is left out.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", "no-such-group-here");
    r = vzt::run_child("password_key_acl", {path + "2"});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    vzt::reg_delete_tree(HKEY_CURRENT_USER, path.substr(0, path.rfind('\\')));
}

} // namespace
