// Domain group mapping and the product group against the simulated domain,
// and the product group and account checks against Wine's own accounts.
#include "identity_fixture.h"
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include "ntutil/security.h"
#include "ntutilx/identity.h"
#include "ntutilx/identity_internal.h"
#include "ntutil/wellknown_identity.h"
#include "varuzav.h"
#include "w32/text.h"

namespace {

using idt::IdentityTest;

class MappingTest : public IdentityTest {
protected:
    void enable(HKEY hive, DWORD value) {
        vzt::reg_set_dword(hive, idt::root(), "DomainMappingEnabled", value);
        restart_process_state();
    }
    sim::Sid sid_of(const wchar_t *name) const {
        const sim::Account *a = dir.find_name(name);
        return a ? a->sid : sim::Sid();
    }
    std::string mapped(const wchar_t *name) const {
        sim::Sid s = sid_of(name);
        return sim::text(nt_map_domain_group(sim::ptr(s)));
    }
};

TEST_F(MappingTest, CommentNamesTheLocalGroup) {
    enable(HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SimLocalDev")));   // "ZelcorGroup("
    EXPECT_EQ(mapped(L"TRUST1\\Auditors"), sim::text(sid_of(L"SimLocalQa")));      // "ZELCORGROUP("
    EXPECT_EQ(mapped(L"TRUST2\\Ops"), sim::text(sid_of(L"SimLocalDev")));      // offset unreadable
    EXPECT_EQ(mapped(L"SIMDOM\\Testers"), sim::text(sid_of(L"SIMDOM\\Testers")));  // no ")"
    EXPECT_EQ(mapped(L"SIMDOM\\Domain Users"), sim::text(sid_of(L"SIMDOM\\Domain Users")));
    // Groups of this machine are never mapped, nor SIDs outside NT domains.
    sim::Sid local = sid_of(L"SimLocalDev");
    EXPECT_EQ(nt_map_domain_group(sim::ptr(local)), sim::ptr(local));
    sim::Sid everyone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(nt_map_domain_group(sim::ptr(everyone)), sim::ptr(everyone));
}

TEST_F(MappingTest, AnswersAreKeptInTheUsersMap) {
    enable(HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SimLocalDev")));
    int asked = dir.group_info_calls;
    EXPECT_EQ(asked, 1);
    // The comment changes, but the map answers; so it does for a new process.
    for (auto &a : dir.accounts)
        if (a.name == L"Developers") a.comment = L"ZelcorGroup(SimLocalQa)";
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SimLocalDev")));
    restart_process_state_keep_tables();
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SimLocalDev")));
    EXPECT_EQ(dir.group_info_calls, asked);
}

// The answer a thread is handed stays its own while other threads map
// other groups: each thread holds its pointer across the others' calls.
TEST_F(MappingTest, AnswerIsTheCallingThreadsOwn) {
    enable(HKEY_LOCAL_MACHINE, 1);
    const sim::Sid groups[2] = {sid_of(L"SIMDOM\\Developers"), sid_of(L"TRUST1\\Auditors")};
    const std::string want[2] = {sim::text(sid_of(L"SimLocalDev")), sim::text(sid_of(L"SimLocalQa"))};
    // Both answers are in the user's map first: the threads only read it.
    for (int g = 0; g < 2; ++g) ASSERT_EQ(sim::text(nt_map_domain_group(sim::ptr(groups[g]))), want[g]);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const int g = t % 2;
            for (int i = 0; i < 300; ++i) {
                PSID answer = nt_map_domain_group(sim::ptr(groups[g]));
                std::this_thread::yield();      // the other threads map meanwhile
                if (sim::text(answer) != want[g]) ++wrong;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MappingTest, SwitchAndKeyword) {
    // Off by default.
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SIMDOM\\Developers")));
    // The user's hive wins over the machine's.
    vzt::reg_set_dword(HKEY_CURRENT_USER, idt::root(), "DomainMappingEnabled", 0);
    enable(HKEY_LOCAL_MACHINE, 1);
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SIMDOM\\Developers")));
    EXPECT_EQ(dir.group_info_calls, 0);
    enable(HKEY_CURRENT_USER, 1);
    // Another keyword from the machine's hive.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, idt::root(), "DomainMappingKeyword", "Builders; Zelcor");
    restart_process_state();
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SIMDOM\\Developers")));
    idt::forget_mapping(sid_of(L"SIMDOM\\Developers"));
    vzt::reg_set_sz(HKEY_CURRENT_USER, idt::root(), "DomainMappingKeyword", "builders; zelcorgroup");
    restart_process_state();
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SimLocalDev")));
}

TEST_F(MappingTest, CommentNamingAUserOrNothingKnownMapsToItself) {
    enable(HKEY_LOCAL_MACHINE, 1);
    for (auto &a : dir.accounts)
        if (a.name == L"Developers") a.comment = L"ZelcorGroup(localuser)";
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SIMDOM\\Developers")));
    idt::forget_mapping(sid_of(L"SIMDOM\\Developers"));
    restart_process_state();
    dir.controllers.erase(L"SIMDOM");       // the group's home cannot be found
    dir.relayed.erase(L"SIMDOM");
    dir.ds_error = ERROR_NO_LOGON_SERVERS;
    EXPECT_EQ(mapped(L"SIMDOM\\Developers"), sim::text(sid_of(L"SIMDOM\\Developers")));
}

// ---- the product group ------------------------------------------------------------

bool in_name_table(const char *name, sim::Sid *sid_out) {
    char key[322] = {};
    std::strncpy(key, name, sizeof key - 1);
    BYTE data[68] = {};
    if (!vz::table_lookup(vz::identity_account_name_table(), key, data, sizeof data)) return false;
    *sid_out = sim::from_psid(data);
    return true;
}

TEST_F(IdentityTest, ProductGroupNameRules) {
    // Default name, the configured one, and ".\" for this machine.
    vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, idt::root());
    restart_process_state();
    EXPECT_STREQ(nt_product_group_name(), "zelcor");
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, idt::root(), "ZelcorGroupName", ".\\vzgroup");
    restart_process_state();
    EXPECT_EQ(vz::to_wide(nt_product_group_name()), host + L"\\vzgroup");
    // Scrambled when InstallConfiguration has 0x800.
    char scrambled[64];
    varuzav_verify_host("DOM\\builders", scrambled);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, idt::root(), "ZelcorGroupName", scrambled);
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "InstallConfiguration", 0x800);
    restart_process_state();
    EXPECT_STREQ(nt_product_group_name(), "DOM\\builders");
    // Not scrambled text stays as read.
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, idt::root(), "ZelcorGroupName", "not~scrambled");
    restart_process_state();
    EXPECT_STREQ(nt_product_group_name(), "not~scrambled");
    // With nothing stored there is nothing to unscramble: the default name
    // (all of whose letters the scrambler's alphabet holds) stays as it is.
    vzt::reg_delete_value(HKEY_LOCAL_MACHINE, idt::root(), "ZelcorGroupName");
    restart_process_state();
    EXPECT_STREQ(nt_product_group_name(), "zelcor");
}

TEST_F(IdentityTest, ProductGroupSidIsKeptInTheGlobalTable) {
    std::string name = "SIMDOM\\vzgrp" + std::to_string(idt::pid()) + "_" + std::to_string(idt::arch());
    sim::Account g;
    g.domain = L"SIMDOM";
    g.name = vz::to_wide(name.c_str() + 7);
    g.sid = sim::append_rid(primary, 3000 + idt::arch());
    g.use = SidTypeGroup;
    dir.accounts.push_back(g);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, idt::root(), "ZelcorGroupName", name);
    restart_process_state();
    ASSERT_NE(nt_product_group_sid(), nullptr);
    EXPECT_EQ(sim::text(nt_product_group_sid()), sim::text(g.sid));
    sim::Sid stored;
    ASSERT_TRUE(in_name_table(name.c_str(), &stored));
    EXPECT_EQ(sim::text(stored), sim::text(g.sid));
    // A new process answers from the table, not from the directory.
    restart_process_state_keep_tables();
    size_t lookups = dir.count("LookupAccountName");
    EXPECT_EQ(sim::text(nt_product_group_sid()), sim::text(g.sid));
    EXPECT_EQ(dir.count("LookupAccountName"), lookups);
    char key[322] = {};
    std::strncpy(key, name.c_str(), sizeof key - 1);
    phash_delete(static_cast<phash_t *>(vz::identity_account_name_table()), key);
}

TEST_F(IdentityTest, ProductGroupThatDoesNotResolveIsAskedAgain) {
    EXPECT_EQ(nt_product_group_sid(), nullptr);
    size_t lookups = dir.count("LookupAccountName");
    EXPECT_EQ(nt_product_group_sid(), nullptr);
    EXPECT_GT(dir.count("LookupAccountName"), lookups);
}

TEST_F(IdentityTest, AccountRecordKinds) {
    const vz::SidAccountRecord *r = vz::nt_sid_account_record(sim::ptr(sim::nt_sid({32, 544})));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(sim::text(const_cast<BYTE *>(r->sid)), "S-1-5-32-544");
    EXPECT_NE(std::strstr(r->name, "\\"), nullptr);
    r = vz::nt_sid_account_record(sim::ptr(sim::nt_sid({18})));           // LocalSystem
    ASSERT_NE(r, nullptr);
    sim::Sid dev = dir.find_name(L"SIMDOM\\Developers")->sid;
    r = vz::nt_sid_account_record(sim::ptr(dev));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "SIMDOM\\Developers");
    // A user is refused outside a directory-service domain...
    sim::Sid jdoe = dir.find_name(L"SIMDOM\\jdoe")->sid;
    EXPECT_EQ(vz::nt_sid_account_record(sim::ptr(jdoe)), nullptr);
    // ...and inside one, unless its qualified name is another account.
    dir.ds_flag = true;
    restart_process_state();
    EXPECT_EQ(vz::nt_sid_account_record(sim::ptr(jdoe)), nullptr);
    sim::Account alias = *dir.find_name(L"SIMDOM\\jdoe");
    alias.sid = sim::append_rid(primary, 1999);
    dir.accounts.insert(dir.accounts.begin(), alias);      // the name now resolves elsewhere
    r = vz::nt_sid_account_record(sim::ptr(jdoe));
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "nobody");
    // An unknown SID is refused.
    EXPECT_EQ(vz::nt_sid_account_record(sim::ptr(other)), nullptr);
}

TEST_F(IdentityTest, WellKnownDomainEntries) {
    EXPECT_EQ(sim::text(vz::identity_well_known_sid(NT_WKS_ACCOUNT_DOMAIN)), sim::text(account));
    EXPECT_EQ(sim::text(vz::identity_well_known_sid(NT_WKS_PRIMARY_DOMAIN)), sim::text(primary));
    EXPECT_EQ(sim::text(vz::identity_well_known_sid(NT_WKS_LOCAL_ADMINISTRATOR)),
              sim::text(sim::append_rid(account, 500)));
    EXPECT_EQ(sim::text(vz::identity_well_known_sid(NT_WKS_DOMAIN_ADMINS)),
              sim::text(sim::append_rid(primary, 512)));
    EXPECT_EQ(vz::identity_well_known_sid(NT_WKS_EVERYONE), nullptr);
}

} // namespace
