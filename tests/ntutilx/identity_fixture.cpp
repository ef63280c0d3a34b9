// The simulated world of the identity tests.
#include "identity_fixture.h"
#include <cstdio>
#include <cstring>
#include "ntutil/security.h"
#include "ntutilx/identity.h"
#include "ntutilx/identity_internal.h"
#include "varuzav.h"

namespace idt {

std::string root() {
    const char *k = ntregy_get_common_key();
    return k[0] == '\\' ? k + 1 : k;
}
DWORD arch() { return sizeof(void *) == 8 ? 64 : 32; }
DWORD pid() { return GetCurrentProcessId(); }

sim::Sid real_account_domain() {
    PSID user = nullptr;
    if (!nt_get_user_sid(&user)) return {};
    PSID domain = nullptr;
    if (nt_sid_domain_part(user, &domain) != 0) return {};
    sim::Sid s = sim::from_psid(domain);
    free(domain);
    return s;
}

std::wstring computer_name() {
    wchar_t buf[64];
    DWORD n = 64;
    GetComputerNameW(buf, &n);
    return buf;
}

sim::Sid world_domain(DWORD n) { return sim::nt_sid({21, pid(), arch(), n}); }

void flush_tables() {
    phash_flush_global_tables();
    phash_flush_private_tables();
}

void forget_mapping(const sim::Sid &sid) {
    void *map = vz::identity_domain_group_map();
    if (!map) return;
    BYTE key[68] = {};
    std::memcpy(key, sid.data(), sid.size());
    phash_delete(static_cast<phash_t *>(map), key);
}

bool tables_filled() {
    void *table = vz::open_table(vz::sid_tpo_table_spec());
    BYTE key[68] = {1, 1, 0, 0, 0, 0, 0, 0};
    BYTE data[72];
    bool found = vz::table_lookup(table, key, data, sizeof data);
    vz::close_table(table);
    return found;
}

void IdentityTest::SetUp() {
    sandbox = std::make_unique<vzt::RegistrySandbox>();
    char group[64];
    std::snprintf(group, sizeof group, "vzgrp%lu_%lu", static_cast<unsigned long>(pid()),
                  static_cast<unsigned long>(arch()));
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", group);
    nt_init();

    primary = world_domain(100);
    trust1 = world_domain(201);
    trust2 = world_domain(202);
    trust3 = world_domain(203);
    other = world_domain(300);
    account = real_account_domain();
    host = computer_name();

    dir.primary_name = L"SIMDOM";
    dir.primary_sid = primary;
    dir.account_name = host;
    dir.account_sid = account;
    dir.trusted = {{L"TRUST1", trust1, true, 0x200000},
                   {L"TRUST2", trust2, false, 0},
                   {L"TRUST3", trust3, true, 0x300000}};
    dir.controllers[L"SIMDOM"] = {L"\\\\DC1", 0};
    dir.controllers[L"TRUST1"] = {L"\\\\T1DC", 0};
    dir.controllers[L"TRUST2"] = {L"\\\\T2DC", 0};
    dir.pdcs[L"SIMDOM"] = {L"\\\\PDC1", 0};
    dir.relayed[L"FARDOM"] = {L"\\\\FARDC", 0};

    auto user = [](const std::wstring &d, const wchar_t *n, sim::Sid s, std::vector<std::wstring> g,
                   std::vector<std::wstring> l) {
        sim::Account a;
        a.domain = d;
        a.name = n;
        a.sid = s;
        a.use = SidTypeUser;
        a.global_groups = g;
        a.local_groups = l;
        return a;
    };
    auto group_of = [](const std::wstring &d, const wchar_t *n, sim::Sid s, SID_NAME_USE use,
                       const wchar_t *comment) {
        sim::Account a;
        a.domain = d;
        a.name = n;
        a.sid = s;
        a.use = use;
        a.comment = comment;
        return a;
    };
    dir.accounts = {
        user(L"SIMDOM", L"jdoe", sim::append_rid(primary, 1105), {L"Domain Users", L"Developers"}, {}),
        group_of(L"SIMDOM", L"Domain Users", sim::append_rid(primary, 513), SidTypeGroup, L""),
        group_of(L"SIMDOM", L"Developers", sim::append_rid(primary, 1200), SidTypeGroup,
                 L"Builders; ZelcorGroup(SimLocalDev)"),
        group_of(L"SIMDOM", L"Testers", sim::append_rid(primary, 1201), SidTypeGroup,
                 L"zelcorgroup(SimLocalQa"),
        group_of(L"TRUST1", L"Auditors", sim::append_rid(trust1, 1300), SidTypeGroup,
                 L"ZELCORGROUP(SimLocalQa)"),
        group_of(L"TRUST2", L"Ops", sim::append_rid(trust2, 1400), SidTypeGroup,
                 L"Operators ZelcorGroup(SimLocalDev)"),
        group_of(host, L"SimLocalDev", sim::append_rid(account, 2001), SidTypeAlias, L""),
        group_of(host, L"SimLocalQa", sim::append_rid(account, 2002), SidTypeAlias, L""),
        user(host, L"localuser", sim::append_rid(account, 1001), {L"None"}, {L"SimLocalDev", L"Users"}),
        group_of(host, L"None", sim::append_rid(account, 513), SidTypeGroup, L""),
        group_of(L"BUILTIN", L"Users", sim::nt_sid({32, 545}), SidTypeAlias, L""),
    };
    vz::identity_reset_for_tests();
    flush_tables();
    installed = std::make_unique<sim::Install>(dir);
}

void IdentityTest::TearDown() {
    installed.reset();
    vz::identity_reset_for_tests();
    sandbox.reset();
}

void IdentityTest::restart_process_state() {
    vz::identity_reset_for_tests();
    flush_tables();
}

void IdentityTest::restart_process_state_keep_tables() { vz::identity_reset_for_tests(); }

} // namespace idt
