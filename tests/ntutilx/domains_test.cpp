// The domain facts and the offset tables against the simulated domain:
// offsets and names of every domain kind, LargeRIDs scaling, sentinel-driven
// refills, the trusted-domain list and controller discovery.
#include "identity_fixture.h"
#include <cstring>
#include "ntutil/security.h"
#include "ntutilx/identity.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"
#include "varuzav.h"
#include "w32/text.h"

namespace {

using idt::IdentityTest;

struct KindCase {
    const char *what;
    sim::Sid sid;
    int kind;
    DWORD offset;
    const char *name;
};

std::string name_of_offset(DWORD offset) {
    const char *name = nullptr;
    PSID sid = ntx_trusted_posix_offset_to_domain_sid(offset, &name);
    return sid && name ? name : "(none)";
}

TEST_F(IdentityTest, EveryDomainKindHasItsOffsetAndName) {
    std::vector<KindCase> cases = {
        {"builtin", sim::nt_sid({32}), NT_DOMAIN_BUILTIN, 0x20000, "BUILTIN"},
        {"primary", primary, NT_DOMAIN_PRIMARY, 0x100000, "SIMDOM"},
        {"trusted", trust1, NT_DOMAIN_TRUSTED, 0x200000, "TRUST1"},
        {"trusted 3", trust3, NT_DOMAIN_TRUSTED, 0x300000, "TRUST3"},
        {"unreadable offset", trust2, NT_DOMAIN_TRUSTED_INVALID, 0xFFFF, "TRUST2"},
    };
    for (const auto &c : cases) {
        DWORD offset = 0xDEAD;
        EXPECT_EQ(nt_domain_kind(sim::ptr(c.sid), &offset), c.kind) << c.what;
        if (c.kind != NT_DOMAIN_TRUSTED_INVALID) { EXPECT_EQ(offset, c.offset) << c.what; }
        const char *name = nullptr;
        EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(c.sid), &name), c.offset) << c.what;
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name) << c.what;
    }
    DWORD offset = 0;
    EXPECT_EQ(nt_domain_kind(sim::ptr(account), &offset), NT_DOMAIN_ACCOUNT);
    EXPECT_EQ(offset, 0x30000u);
    EXPECT_EQ(nt_domain_kind(sim::ptr(sim::nt_sid({18})), &offset), NT_DOMAIN_UNKNOWN);

    // The other way round, from the tables.
    EXPECT_EQ(name_of_offset(0x100000), "SIMDOM");
    EXPECT_EQ(name_of_offset(0x200000), "TRUST1");
    EXPECT_EQ(sim::text(ntx_trusted_posix_offset_to_domain_sid(0x300000, nullptr)), sim::text(trust3));
    // A domain with the invalid offset is in "Sid->Tpo" only: the sentinel
    // answers 0xFFFF.
    const char *sentinel = nullptr;
    EXPECT_EQ(sim::text(ntx_trusted_posix_offset_to_domain_sid(0xFFFF, &sentinel)), "S-1-0-0");
    EXPECT_STREQ(sentinel, "Invalid");

    // Names and SIDs of the primary and account domains.
    char buf[64];
    EXPECT_EQ(nt_primary_domain_name(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "SIMDOM");
    EXPECT_EQ(nt_primary_domain_name(buf, 6), 0);        // does not fit with its NUL
    EXPECT_EQ(nt_primary_domain_name(buf, -1), 0);
    wchar_t wbuf[64];
    EXPECT_EQ(nt_primary_domain_name_w(wbuf, 64), 1);
    EXPECT_STREQ(wbuf, L"SIMDOM");
    EXPECT_EQ(nt_account_domain_name(buf, sizeof buf), 1);
    EXPECT_EQ(vz::to_wide(buf), host);
    EXPECT_EQ(sim::text(nt_primary_domain_sid()), sim::text(primary));
    EXPECT_EQ(sim::text(nt_account_domain_sid()), sim::text(account));
    EXPECT_EQ(nt_is_account_domain_sid(sim::ptr(account)), 1);
    EXPECT_EQ(nt_is_account_domain_sid(sim::ptr(primary)), 0);
    EXPECT_EQ(nt_in_domain(), 1);

    // An account's domain name comes from the offset cache.
    EXPECT_STREQ(nt_sid_domain_name(sim::ptr(sim::append_rid(trust1, 1234))), "TRUST1");
    EXPECT_STREQ(nt_sid_domain_name(sim::ptr(sim::nt_sid({32, 544}))), "BUILTIN");
    EXPECT_EQ(nt_sid_domain_name(sim::ptr(sim::nt_sid({18}))), nullptr);
}

TEST_F(IdentityTest, TheDirectoryIsAskedOncePerProcessAndTheTablesOncePerBoot) {
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust1), nullptr), 0x200000u);
    EXPECT_TRUE(idt::tables_filled());
    int opens = dir.lsa_opens, enumerations = dir.trusted_enumerations;
    EXPECT_EQ(enumerations, 3);       // two batches and the end
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust3), nullptr), 0x300000u);
        EXPECT_NE(nt_primary_domain_sid(), nullptr);
        EXPECT_NE(nt_trusted_domains(), nullptr);
    }
    EXPECT_EQ(dir.lsa_opens, opens);
    EXPECT_EQ(dir.trusted_enumerations, enumerations);

    // A new process finds the tables filled: no directory call for offsets.
    restart_process_state_keep_tables();
    int before = dir.lsa_opens;
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust1), nullptr), 0x200000u);
    EXPECT_EQ(dir.lsa_opens, before);
}

TEST_F(IdentityTest, EmptiedTablesAreFilledAgainSentinelFirst) {
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust1), nullptr), 0x200000u);
    phash_flush_global_tables();
    EXPECT_FALSE(idt::tables_filled());
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust3), nullptr), 0x300000u);
    EXPECT_TRUE(idt::tables_filled());
    phash_flush_global_tables();
    EXPECT_EQ(sim::text(ntx_trusted_posix_offset_to_domain_sid(0x200000, nullptr)), sim::text(trust1));
    EXPECT_TRUE(idt::tables_filled());
}

TEST_F(IdentityTest, TablesThatCannotBeFilledFallBackToTheDirectory) {
    // Full tables take no sentinel: both tries fail, the answers are worked
    // out directly each time.
    void *sid_tpo = vz::open_table(vz::sid_tpo_table_spec());
    void *tpo_sid = vz::open_table(vz::tpo_sid_table_spec());
    ASSERT_NE(sid_tpo, nullptr);
    ASSERT_NE(tpo_sid, nullptr);
    vz::TpoRecord rec = {};
    vz::TpoSidRecord srec = {};
    for (DWORD i = 0; i < 100; ++i) {
        BYTE key[68] = {};
        sim::Sid filler = idt::world_domain(5000 + i);
        std::memcpy(key, filler.data(), filler.size());
        EXPECT_TRUE(vz::table_enter(sid_tpo, key, &rec, sizeof rec));
        DWORD okey = 0x7000000 + i;
        EXPECT_TRUE(vz::table_enter(tpo_sid, &okey, &srec, sizeof srec));
    }
    vz::close_table(sid_tpo);
    vz::close_table(tpo_sid);

    vzt::TraceCapture trace;
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust1), nullptr), 0x200000u);
    EXPECT_TRUE(trace.contains("ntx_get_trusted_posix_offset(" + sim::text(trust1) +
                               "): phash_lock() must have failed!\n"));
    EXPECT_FALSE(idt::tables_filled());
    trace.clear();
    EXPECT_EQ(ntx_trusted_posix_offset_to_domain_sid(0x200000, nullptr), nullptr);
    EXPECT_TRUE(trace.contains("ntx_trusted_posix_offset_to_domain_sid(0x200000): phash_lock() must "
                               "have failed!\n"));
    // The domain SIDs come from the authority then.
    EXPECT_EQ(sim::text(nt_primary_domain_sid()), sim::text(primary));
    EXPECT_EQ(nt_domain_kind(sim::ptr(trust3), nullptr), NT_DOMAIN_TRUSTED);
}

TEST_F(IdentityTest, LargeRidsScaleTheOffsetsHandedOut) {
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, idt::root(), "LargeRIDs", 1);
    restart_process_state();
    DWORD offset = 0;
    EXPECT_EQ(nt_domain_kind(sim::ptr(primary), &offset), NT_DOMAIN_PRIMARY);
    EXPECT_EQ(offset, 0x1000000u);
    EXPECT_EQ(nt_domain_kind(sim::ptr(trust1), &offset), NT_DOMAIN_TRUSTED);
    EXPECT_EQ(offset, 0x2000000u);
    EXPECT_EQ(nt_domain_kind(sim::ptr(sim::nt_sid({32})), &offset), NT_DOMAIN_BUILTIN);
    EXPECT_EQ(offset, 0x20000u);
    EXPECT_EQ(nt_domain_kind(sim::ptr(account), &offset), NT_DOMAIN_ACCOUNT);
    EXPECT_EQ(offset, 0x30000u);
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(sim::nt_sid({32})), nullptr), 0x20000u);
    // The invalid offset is not scaled: the domain stays recognisable.
    EXPECT_EQ(nt_domain_kind(sim::ptr(trust2), &offset), NT_DOMAIN_TRUSTED_INVALID);
    // The tables hold the offsets unscaled; lookups scale both ways.
    EXPECT_EQ(sim::text(ntx_trusted_posix_offset_to_domain_sid(0x2000000, nullptr)), sim::text(trust1));
    EXPECT_EQ(ntx_trusted_posix_offset_to_domain_sid(0x200000, nullptr), nullptr);
    EXPECT_EQ(sim::text(nt_primary_domain_sid()), sim::text(primary));
    // The account domain is asked for at 0x30000 unscaled: no table entry, the
    // LSA answers.
    EXPECT_EQ(sim::text(nt_account_domain_sid()), sim::text(account));
}

TEST_F(IdentityTest, AnUnknownDomainIsTracedEveryTime) {
    vzt::TraceCapture trace;
    std::string text = sim::text(other);
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(other), nullptr), 0u);
    EXPECT_TRUE(trace.contains("ntx_get_trusted_posix_offset(): No match for " + text));
    trace.clear();
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(other), nullptr), 0u);
    EXPECT_TRUE(trace.contains("No match for " + text));
    EXPECT_EQ(nt_domain_kind(sim::ptr(other), nullptr), NT_DOMAIN_UNKNOWN);
    trace.clear();
    EXPECT_EQ(ntx_trusted_posix_offset_to_domain_sid(0x123400, nullptr), nullptr);
    EXPECT_TRUE(trace.contains("ntx_trusted_posix_offset_to_domain_sid(): No match for 0x123400"));
}

TEST_F(IdentityTest, LongDomainNamesAreSkippedOrCut) {
    dir.primary_name = std::wstring(70, L'P');
    dir.controllers[dir.primary_name] = dir.controllers[L"SIMDOM"];
    dir.trusted[0].name = std::wstring(90, L'T');
    vzt::TraceCapture trace;
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust3), nullptr), 0x300000u);
    EXPECT_TRUE(trace.contains("ntx_set_cached_tpo_db(): Primary domain name too long\n"));
    // Not in the tables, so worked out directly, with an empty name.
    const char *name = nullptr;
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(primary), &name), 0x100000u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust1), &name), 0x200000u);
    EXPECT_EQ(std::string(name), std::string(64, 'T'));
}

TEST_F(IdentityTest, TrustedDomainList) {
    const nt_trusted_domain_list *list = nt_trusted_domains();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    EXPECT_GE(list->capacity, 10);
    EXPECT_STREQ(list->domains[0].name, "TRUST1");
    EXPECT_EQ(list->domains[0].offset, 0x200000u);
    EXPECT_EQ(list->domains[1].offset, 0xFFFFu);
    EXPECT_EQ(sim::text(list->domains[2].sid), sim::text(trust3));
    // The primary controller's authority was asked (flat names).
    EXPECT_EQ(dir.count("DsGetDcNameW(," + std::to_string(0x80010000u) + ")"), 1u);
    EXPECT_EQ(dir.count("LsaOpenPolicy(\\\\DC1)"), 1u);
    EXPECT_EQ(nt_trusted_domains(), list);
}

TEST_F(IdentityTest, TrustedDomainListGrowsPastTenRecords) {
    dir.trusted.clear();
    for (DWORD i = 0; i < 23; ++i)
        dir.trusted.push_back({L"T" + std::to_wstring(i), idt::world_domain(400 + i), true, 0x400000 + i});
    dir.trusted_batch = 5;
    const nt_trusted_domain_list *list = nt_trusted_domains();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 23);
    EXPECT_EQ(list->capacity, 40);
    EXPECT_STREQ(list->domains[22].name, "T22");
}

TEST_F(IdentityTest, TrustedDomainListPaths) {
    struct Case {
        const char *what;
        void (*shape)(sim::Directory &);
        bool listed;
        const char *trace;        // expected trace text, or null for none
        const char *call;         // a call that must have been made
    } cases[] = {
        {"controller unavailable until the share connection",
         [](sim::Directory &d) { d.controllers[L"SIMDOM"].fail_until_share = 1722; }, true, nullptr,
         "connect \\\\DC1\\IPC$"},
        {"access denied until the share connection",
         [](sim::Directory &d) { d.controllers[L"SIMDOM"].fail_until_share = 5; }, true, nullptr,
         "cancel \\\\DC1\\IPC$"},
        {"logon failure is not retried",
         [](sim::Directory &d) { d.controllers[L"SIMDOM"].fail_until_share = 1326; }, false,
         "LsaOpenPolicy", nullptr},
        {"no directory service: any controller",
         [](sim::Directory &d) { d.ds_error = ERROR_NOT_SUPPORTED; }, true, nullptr,
         "NetGetAnyDCName(,)"},
        {"discovery failure", [](sim::Directory &d) { d.ds_error = ERROR_NO_LOGON_SERVERS; }, false,
         "DsGetDcNameW", nullptr},
        {"no directory service, no controller: silent",
         [](sim::Directory &d) {
             d.ds_error = ERROR_NOT_SUPPORTED;
             d.any_dc_error = NERR_DCNotFound;
         },
         false, nullptr, "NetGetAnyDCName(,)"},
        {"no directory service, controller query fails",
         [](sim::Directory &d) {
             d.ds_error = ERROR_NOT_SUPPORTED;
             d.any_dc_error = ERROR_ACCESS_DENIED;
         },
         false, "NetGetAnyDCName", nullptr},
        {"enumeration error",
         [](sim::Directory &d) { d.enumerate_fail = static_cast<NTSTATUS>(0xC0000022L); }, false,
         "LsaEnumerateTrustedDomains", nullptr},
    };
    for (const Case &c : cases) {
        restart_process_state();
        dir.log.clear();
        dir.controllers[L"SIMDOM"].fail_until_share = 0;
        dir.ds_error = 0;
        dir.any_dc_error = 0;
        dir.enumerate_fail = 0;
        c.shape(dir);
        vzt::TraceCapture trace;
        const nt_trusted_domain_list *list = nt_trusted_domains();
        EXPECT_EQ(list != nullptr, c.listed) << c.what;
        if (list) { EXPECT_EQ(list->count, 3) << c.what; }
        if (c.trace) { EXPECT_TRUE(trace.contains(std::string("Call to ") + c.trace + "()")) << c.what; }
        else { EXPECT_FALSE(trace.contains("Call to ")) << c.what; }
        if (c.call) { EXPECT_EQ(dir.count(c.call), 1u) << c.what; }
        EXPECT_TRUE(dir.connections.empty()) << c.what;   // every connection cancelled
    }
}

TEST_F(IdentityTest, NoDomainNoControllerLocalAuthority) {
    // Not in a domain: no list, no controller, nothing in the tables for
    // 0x100000.
    dir.primary_sid.clear();
    restart_process_state();
    EXPECT_EQ(nt_trusted_domains(), nullptr);
    EXPECT_EQ(nt_in_domain(), 0);
    EXPECT_EQ(nt_in_ds_domain(), 0);
    EXPECT_EQ(nt_primary_domain_sid(), nullptr);
    wchar_t *dc = reinterpret_cast<wchar_t *>(1);
    EXPECT_EQ(nt_find_dc(L"SIMDOM", &dc), static_cast<DWORD>(NERR_DCNotFound));
    EXPECT_EQ(dc, nullptr);
    EXPECT_EQ(dir.count("LsaEnumerateTrustedDomains"), 0u);
    // The account domain still has its offset.
    EXPECT_EQ(ntx_get_trusted_posix_offset(sim::ptr(account), nullptr), 0x30000u);
}

TEST_F(IdentityTest, ControllerNamedNoSuchDomainMeansTheLocalAuthority) {
    dir.ds_error = ERROR_NOT_SUPPORTED;
    dir.controllers.erase(L"SIMDOM");       // NetGetAnyDCName: 1355
    const nt_trusted_domain_list *list = nt_trusted_domains();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dir.count("LsaOpenPolicy()"), 2u);    // the domain facts, then the list
}

TEST_F(IdentityTest, FindDc) {
    auto find = [](const wchar_t *domain, std::wstring *name) {
        wchar_t *dc = nullptr;
        DWORD rc = nt_find_dc(domain, &dc);
        *name = dc ? dc : L"(local)";
        if (dc) NetApiBufferFree(dc);
        return rc;
    };
    std::wstring name;
    EXPECT_EQ(find(L"TRUST1", &name), 0u);
    EXPECT_EQ(name, L"\\\\T1DC");
    // The primary domain, missing or empty names without a controller: local.
    dir.controllers.erase(L"SIMDOM");
    for (const wchar_t *d : {L"SIMDOM", L"simdom", L"", static_cast<const wchar_t *>(nullptr)}) {
        EXPECT_EQ(find(d, &name), 0u);
        EXPECT_EQ(name, L"(local)");
    }
    dir.controllers[L"SIMDOM"] = {L"\\\\DC1", 0};
    // A domain only a primary controller knows, through a share connection
    // when the controller refuses at first.
    dir.controllers[L"SIMDOM"].fail_until_share = 5;
    dir.log.clear();
    EXPECT_EQ(find(L"FARDOM", &name), 0u);
    EXPECT_EQ(name, L"\\\\FARDC");
    EXPECT_EQ(dir.count("connect \\\\DC1\\IPC$"), 1u);
    EXPECT_EQ(dir.count("cancel \\\\DC1\\IPC$"), 1u);
    EXPECT_TRUE(dir.connections.empty());
    EXPECT_EQ(find(L"NOWHERE", &name), static_cast<DWORD>(ERROR_NO_SUCH_DOMAIN));
    // Without the directory service: any controller.
    dir.controllers[L"SIMDOM"].fail_until_share = 0;
    dir.ds_error = ERROR_NOT_SUPPORTED;
    EXPECT_EQ(find(L"TRUST1", &name), 0u);
    EXPECT_EQ(name, L"\\\\T1DC");
    // Another discovery error is traced and reads as no such domain.
    dir.ds_error = ERROR_NO_LOGON_SERVERS;
    vzt::TraceCapture trace;
    EXPECT_EQ(find(L"NOWHERE", &name), static_cast<DWORD>(ERROR_NO_SUCH_DOMAIN));
    EXPECT_TRUE(trace.contains("Call to DsGetDcNameW() at nt\\lib\\ntutilx\\"));
}

TEST_F(IdentityTest, DirectoryServiceDomain) {
    dir.ds_flag = true;
    EXPECT_EQ(nt_in_ds_domain(), 1);
    restart_process_state();
    dir.ds_flag = false;
    EXPECT_EQ(nt_in_ds_domain(), 0);
}

TEST_F(IdentityTest, FailedAuthorityIsAskedAgain) {
    dir.local_open_status = static_cast<NTSTATUS>(0xC0000022L);
    vzt::TraceCapture trace;
    EXPECT_EQ(vz::nt_primary_domain_info(), nullptr);
    EXPECT_TRUE(trace.contains("Call to LsaOpenPolicy() at nt\\lib\\ntutilx\\"));
    dir.local_open_status = 0;
    dir.query_status = static_cast<NTSTATUS>(0xC0000001L);
    EXPECT_EQ(vz::nt_account_domain_info(), nullptr);
    EXPECT_TRUE(trace.contains("Call to LsaQueryInformationPolicy()"));
    dir.query_status = 0;
    ASSERT_NE(vz::nt_primary_domain_info(), nullptr);
    EXPECT_EQ(vz::nt_primary_domain_info()->name, L"SIMDOM");
}

} // namespace
