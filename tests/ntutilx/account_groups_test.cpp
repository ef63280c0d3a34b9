// Account name resolution and the group-membership record against the
// simulated domain.
#include "identity_fixture.h"
#include <cstring>
#include "ntutil/security.h"
#include "ntutilx/identity.h"
#include "varuzav.h"
#include "w32/text.h"

namespace {

using idt::IdentityTest;

// The first account-name lookup the directory saw.
std::string first_name_lookup(const sim::Directory &d) {
    for (const auto &l : d.log)
        if (l.rfind("LookupAccountName", 0) == 0) return l;
    return "";
}

struct Lookup {
    int ok = 0;
    BYTE sid[68] = {};
    char domain[65] = {};
    SID_NAME_USE use = SidTypeUnknown;
    char qualified[322] = {};
};

Lookup lookup(const char *name) {
    Lookup l;
    DWORD sid_size = sizeof l.sid, domain_size = sizeof l.domain;
    l.ok = vz::nt_lookup_account_name(nullptr, name, l.sid, &sid_size, l.domain, &domain_size,
                                      &l.use, l.qualified, sizeof l.qualified);
    return l;
}

TEST_F(IdentityTest, OwnDomainQualifiesBareNames) {
    std::string own = vz::to_narrow(host.c_str());
    EXPECT_STREQ(vz::nt_own_domain_name(), own.c_str());
    char buf[64];
    EXPECT_EQ(std::string(vz::nt_qualify_with_own_domain(buf, sizeof buf, "joe")), own + "\\joe");
    EXPECT_STREQ(vz::nt_qualify_with_own_domain(buf, sizeof buf, "DOM\\joe"), "DOM\\joe");
    char tiny[4];
    EXPECT_EQ(std::strlen(vz::nt_qualify_with_own_domain(tiny, sizeof tiny, "joe")), 3u);
}

TEST_F(IdentityTest, LookupPrefersTheOwnDomain) {
    std::string own = vz::to_narrow(host.c_str());
    // localuser lives in the caller's domain: the qualified form answers.
    dir.log.clear();
    Lookup l = lookup("localuser");
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(std::string(l.qualified), own + "\\localuser");
    EXPECT_EQ(first_name_lookup(dir), "LookupAccountName(," + own + "\\localuser)");
    EXPECT_EQ(dir.count("LookupAccountName"), 1u);
    // jdoe does not: looked up again as given; the answering domain qualifies.
    dir.log.clear();
    l = lookup("jdoe");
    EXPECT_EQ(l.ok, 1);
    EXPECT_STREQ(l.qualified, "SIMDOM\\jdoe");
    EXPECT_STREQ(l.domain, "SIMDOM");
    EXPECT_EQ(l.use, SidTypeUser);
    EXPECT_EQ(dir.count("LookupAccountName"), 2u);
    // Qualified names are looked up once.
    dir.log.clear();
    EXPECT_EQ(lookup("NOWHERE\\jdoe").ok, 0);
    EXPECT_EQ(dir.count("LookupAccountName"), 1u);
}

TEST_F(IdentityTest, LookupSwitches) {
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "LookupOnlyFqNames", 1);
    restart_process_state();
    dir.log.clear();
    EXPECT_EQ(lookup("jdoe").ok, 0);
    EXPECT_EQ(dir.count("LookupAccountName"), 1u);
    EXPECT_EQ(lookup("SIMDOM\\jdoe").ok, 1);

    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "DisableDomainPrefix", 1);
    restart_process_state();
    dir.log.clear();
    Lookup l = lookup("jdoe");
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(first_name_lookup(dir), "LookupAccountName(,jdoe)");
    EXPECT_STREQ(l.qualified, "SIMDOM\\jdoe");
    l = lookup("SIMDOM\\jdoe");
    EXPECT_STREQ(l.qualified, "SIMDOM\\jdoe");
}

std::vector<std::string> names_of(const nt_user_groups *r) {
    std::vector<std::string> v;
    for (int i = 0; i < r->count; ++i) v.push_back(vz::to_narrow(r->group_names[i]));
    return v;
}

class GroupsTest : public IdentityTest {
protected:
    nt_user_groups *record = nullptr;
    void TearDown() override {
        nt_free_user_groups(record);
        IdentityTest::TearDown();
    }
    int get(const char *name) {
        nt_free_user_groups(record);
        record = nullptr;
        int rc = nt_get_user_groups(name, &record);
        last_error = GetLastError();
        return rc;
    }
    DWORD last_error = 0;
};

TEST_F(GroupsTest, LocalAccountOnAWorkstationGlobalThenLocal) {
    dir.primary_sid.clear();            // not in a domain
    restart_process_state();
    std::string own = vz::to_narrow(host.c_str());
    ASSERT_EQ(get("localuser"), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(vz::to_narrow(record->user_name), own + "\\localuser");
    EXPECT_EQ(sim::text(record->user_sid), sim::text(sim::append_rid(account, 1001)));
    EXPECT_EQ(sim::text(record->primary_group_sid), sim::text(sim::append_rid(account, 513)));
    std::vector<std::string> expected = {own + "\\None", own + "\\SimLocalDev", "BUILTIN\\Users"};
    EXPECT_EQ(names_of(record), expected);
    EXPECT_EQ(sim::text(record->group_sids[2]), "S-1-5-32-545");
    EXPECT_EQ(dir.count("NetUserGetInfo(,localuser)"), 1u);     // this machine
    EXPECT_TRUE(dir.connections.empty());
}

TEST_F(GroupsTest, DomainUserWithMappedGroup) {
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "DomainMappingEnabled", 1);
    restart_process_state();
    ASSERT_EQ(get("SIMDOM\\jdoe"), 0);
    std::string own = vz::to_narrow(host.c_str());
    std::vector<std::string> expected = {"SIMDOM\\Domain Users", own + "\\SimLocalDev"};
    EXPECT_EQ(names_of(record), expected);
    EXPECT_EQ(sim::text(record->group_sids[1]), sim::text(dir.find_name(L"SimLocalDev")->sid));
    EXPECT_EQ(vz::to_narrow(record->user_name), "SIMDOM\\jdoe");
    // The domain's controller answered; no local groups for a domain account.
    EXPECT_EQ(dir.count("NetUserGetInfo(\\\\DC1,jdoe)"), 1u);
    EXPECT_EQ(dir.count("NetUserGetLocalGroups"), 0u);
    // Mapping off: the domain group itself.
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "DomainMappingEnabled", 0);
    restart_process_state();
    ASSERT_EQ(get("SIMDOM\\jdoe"), 0);
    EXPECT_EQ(names_of(record)[1], "SIMDOM\\Developers");
}

TEST_F(GroupsTest, PrimaryGroupIsMapped) {
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "DomainMappingEnabled", 1);
    restart_process_state();
    for (auto &a : dir.accounts)
        if (a.name == L"jdoe") a.primary_rid = 1200;          // Developers
    ASSERT_EQ(get("SIMDOM\\jdoe"), 0);
    EXPECT_EQ(sim::text(record->primary_group_sid), sim::text(dir.find_name(L"SimLocalDev")->sid));
}

TEST_F(GroupsTest, RetriesThroughShareAndPrimaryController) {
    // The controller refuses until a share connection is made.
    dir.controllers[L"SIMDOM"].fail_until_share = 1326;
    ASSERT_EQ(get("SIMDOM\\jdoe"), 0);
    EXPECT_EQ(dir.count("connect \\\\DC1\\IPC$"), 1u);
    EXPECT_TRUE(dir.connections.empty());
    // Only the primary controller knows the user.
    dir.controllers[L"SIMDOM"].fail_until_share = 0;
    dir.pdc_only_users = {L"jdoe"};
    dir.log.clear();
    ASSERT_EQ(get("SIMDOM\\jdoe"), 0);
    EXPECT_EQ(dir.count("NetGetDCName(,SIMDOM)"), 1u);
    EXPECT_EQ(dir.count("NetUserGetInfo(\\\\PDC1,jdoe)"), 1u);
    EXPECT_EQ(dir.count("NetUserGetGroups(\\\\PDC1,jdoe"), 1u);
    // No primary controller: as for a user that is not found.
    dir.pdcs.clear();
    EXPECT_EQ(get("SIMDOM\\jdoe"), -1);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(last_error, static_cast<DWORD>(NERR_UserNotFound));
}

TEST_F(GroupsTest, BatchesGrowUntilEverythingFits) {
    dir.primary_sid.clear();
    restart_process_state();
    for (auto &a : dir.accounts) {
        if (a.name != L"localuser") continue;
        a.global_groups.clear();
        for (int i = 0; i < 200; ++i) a.global_groups.push_back(L"None");
    }
    ASSERT_EQ(get("localuser"), 0);
    EXPECT_EQ(record->count, 202);
    EXPECT_EQ(dir.count("NetUserGetGroups"), 3u);       // 1024, 2048, 4096 bytes
    // Local groups start from the size the global groups ended with.
    EXPECT_EQ(dir.count("NetUserGetLocalGroups(,localuser,4096)"), 1u);
}

TEST_F(GroupsTest, Failures) {
    // A name that resolves to a group, or to nothing.
    EXPECT_EQ(get("SIMDOM\\Developers"), -1);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(get("SIMDOM\\nobody-here"), -1);
    // A group that is not a group: 1209.
    for (auto &a : dir.accounts)
        if (a.name == L"jdoe") a.global_groups.push_back(L"localuser");
    EXPECT_EQ(get("SIMDOM\\jdoe"), -1);
    EXPECT_EQ(last_error, static_cast<DWORD>(ERROR_INVALID_GROUPNAME));
    // A mapped group that is not a local group: 1209 too.
    for (auto &a : dir.accounts)
        if (a.name == L"jdoe") a.global_groups.pop_back();
    // Entries announced with no buffer.
    dir.groups_without_buffer = true;
    EXPECT_EQ(get("SIMDOM\\jdoe"), -1);
    EXPECT_EQ(last_error, static_cast<DWORD>(NERR_UserNotFound));
    dir.groups_without_buffer = false;
    // No controller for the user's domain (a trusted one).
    sim::Account t = *dir.find_name(L"SIMDOM\\jdoe");
    t.domain = L"TRUST1";
    t.name = L"tuser";
    t.sid = sim::append_rid(trust1, 1500);
    dir.accounts.push_back(t);
    dir.controllers.erase(L"TRUST1");
    dir.ds_error = ERROR_NO_LOGON_SERVERS;
    EXPECT_EQ(get("TRUST1\\tuser"), -1);
    EXPECT_EQ(last_error, static_cast<DWORD>(ERROR_NO_SUCH_DOMAIN));
    EXPECT_TRUE(dir.connections.empty());
    EXPECT_EQ(nt_free_user_groups(nullptr), 0);
}

TEST_F(GroupsTest, MappedGroupMustBeALocalGroup) {
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "DomainMappingEnabled", 1);
    restart_process_state();
    // The mapping target resolves but its SID's account is a user: 1209.
    sim::Account *dev = nullptr;
    for (auto &a : dir.accounts)
        if (a.name == L"SimLocalDev") dev = &a;
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(get("SIMDOM\\jdoe"), 0);         // fills the map with SimLocalDev's SID
    dev->use = SidTypeUser;                     // the SID now names a user
    EXPECT_EQ(get("SIMDOM\\jdoe"), -1);
    EXPECT_EQ(last_error, static_cast<DWORD>(ERROR_INVALID_GROUPNAME));
}

class MemberGroupsTest : public IdentityTest {
protected:
    nt_user_groups *record = nullptr;
    void TearDown() override {
        nt_free_user_groups(record);
        IdentityTest::TearDown();
    }
};

TEST_F(MemberGroupsTest, LocalAccountOfADomainMemberAndATrustedDomainUser) {
    // A local account of a domain member: this machine answers, with its
    // local groups after the global ones.
    std::string own = vz::to_narrow(host.c_str());
    ASSERT_EQ(nt_get_user_groups("localuser", &record), 0);
    std::vector<std::string> names;
    for (int i = 0; i < record->count; ++i) names.push_back(vz::to_narrow(record->group_names[i]));
    std::vector<std::string> expected = {own + "\\None", own + "\\SimLocalDev", "BUILTIN\\Users"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(dir.count("NetUserGetInfo(,localuser)"), 1u);
    EXPECT_EQ(dir.count("DsGetDcNameW(" + own), 0u);      // no controller asked for
    nt_free_user_groups(record);
    record = nullptr;

    // A user of a trusted domain: its controller, reached through a share
    // connection when it is unavailable at first; no local groups.
    sim::Account t;
    t.domain = L"TRUST1";
    t.name = L"tuser";
    t.sid = sim::append_rid(trust1, 1500);
    t.primary_rid = 1300;                        // Auditors
    t.global_groups = {L"Auditors"};
    dir.accounts.push_back(t);
    dir.controllers[L"TRUST1"].fail_until_share = 1722;
    dir.log.clear();
    ASSERT_EQ(nt_get_user_groups("TRUST1\\tuser", &record), 0);
    EXPECT_EQ(vz::to_narrow(record->user_name), "TRUST1\\tuser");
    EXPECT_EQ(sim::text(record->primary_group_sid), sim::text(sim::append_rid(trust1, 1300)));
    ASSERT_EQ(record->count, 1);
    EXPECT_EQ(vz::to_narrow(record->group_names[0]), "TRUST1\\Auditors");
    EXPECT_EQ(dir.count("NetUserGetInfo(\\\\T1DC,tuser)"), 2u);
    EXPECT_EQ(dir.count("connect \\\\T1DC\\IPC$"), 1u);
    EXPECT_EQ(dir.count("NetUserGetLocalGroups"), 0u);
    EXPECT_TRUE(dir.connections.empty());
}

} // namespace
