// The identity exports, called by name: nt_init's tables (seen through
// phash_create with the same identifiers and phash_display_stats), none on a
// forced non-NT platform, and the product group's SID entered in the global
// "Account name->Sid" table for the name forms the product stores.
//
// Isolation: the work runs in child processes (nt_init and the caches are
// once per process); the registry through vzt::RegistrySandbox with HostData
// pointing at a directory of this program; table keys that a test removes
// are its own (per word size), others are only read.
#include "byname.h"
#include "vztest.h"
#include <cstring>
#include <string>

namespace {

typedef void (*init_fn)(void);
typedef const char *(*name_fn)(void);
typedef PSID (*sid_fn)(void);
typedef DWORD (*hash_fn)(const void *);
typedef int (*cmp_fn)(const void *, const void *);
typedef int (*create_fn)(const GUID *, DWORD, DWORD, DWORD, hash_fn, cmp_fn, const char *, DWORD,
                         void **);
typedef int (*lookup_fn)(void *, const void *, void *, DWORD *);
typedef int (*delete_fn)(void *, const void *);
typedef int (*close_fn)(void *);
typedef void (*stats_fn)(void);
typedef int (*get_user_sid_fn)(PSID *);
typedef char *(*scramble_fn)(const char *, char *);
typedef int (*qualify_fn)(char *, int);

const GUID kAccountNames = {0xC7534560, 0x08F7, 0x11D1, {0xBE, 0x5D, 0x00, 0x60, 0x97, 0x30, 0xD4, 0x7D}};
const DWORD kGlobal = 1;     // PHASH_GLOBAL

std::string root() {
    return "Software\\Orvent\\Zelcor\\CurrentVersion";
}

std::string hostdata_dir() {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string dir = std::string(tmp) + "vzt-identity-byname-" + std::to_string(sizeof(void *) * 8);
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\var").c_str(), nullptr);
    CreateDirectoryA((dir + "\\var\\cache").c_str(), nullptr);
    return dir;
}

// The global "Account name->Sid" table, opened by this process.
struct NameTable {
    void *table = nullptr;
    NameTable() {
        auto create = byname::fn<create_fn>("phash_create");
        auto h = byname::fn<hash_fn>("phash_str_hash_fn");
        auto c = byname::fn<cmp_fn>("phash_str_keycmp_fn");
        if (create && h && c) create(&kAccountNames, 32, 322, 68, h, c, "Account name->Sid", kGlobal, &table);
    }
    ~NameTable() {
        if (table) byname::fn<close_fn>("phash_close")(table);
    }
    // The SID stored for name, or empty.
    std::string lookup(const std::string &name) {
        char key[322] = {};
        std::strncpy(key, name.c_str(), sizeof key - 1);
        BYTE sid[68] = {};
        DWORD size = sizeof sid;
        if (!table || !byname::fn<lookup_fn>("phash_lookup")(table, key, sid, &size)) return "";
        return sid_text(sid);
    }
    void remove(const std::string &name) {
        char key[322] = {};
        std::strncpy(key, name.c_str(), sizeof key - 1);
        if (table) byname::fn<delete_fn>("phash_delete")(table, key);
    }
    static std::string sid_text(PSID sid) {
        char buf[100];
        typedef char *(*to_str)(PSID, char *, DWORD);
        return byname::fn<to_str>("nt_sid_to_str")(sid, buf, sizeof buf) ? buf : "(bad)";
    }
};

size_t occurrences(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// nt_init twice, then the statistics and the table as another caller sees it.
VZT_CHILD(byname_init_tables) {
    (void)args;
    auto init = byname::fn<init_fn>("nt_init");
    init();
    init();
    std::fflush(stdout);
    byname::fn<stats_fn>("phash_display_stats")();
    std::fflush(stdout);
    // The product group resolves and shows in the table opened by UUID.
    PSID sid = byname::fn<sid_fn>("nt_product_group_sid")();
    const char *name = byname::fn<name_fn>("nt_product_group_name")();
    NameTable t;
    std::printf("\ngroup=%s sid=%s table=%s\n", name, sid ? NameTable::sid_text(sid).c_str() : "-",
                t.lookup(name).c_str());
    return t.table ? 0 : 3;
}

// On a forced 9x platform the product group still resolves, but nt_init
// created no table: the area (a fresh one, see the test) lists none.
VZT_CHILD(byname_init_forced) {
    (void)args;
    auto init = byname::fn<init_fn>("nt_init");
    init();
    init();
    PSID sid = byname::fn<sid_fn>("nt_product_group_sid")();
    if (!sid) return 10;
    std::fflush(stdout);
    byname::fn<stats_fn>("phash_display_stats")();
    std::fflush(stdout);
    return 0;
}

class ByNameIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        // The library loaded here first: the session's helper processes that
        // its start brings up are then this program's, not a child's (which
        // would hand them its output pipe).
        byname::dll();
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "HostData", hostdata_dir());
        vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root(), "InstallConfiguration", 0);
    }
    vzt::RegistrySandbox sandbox;
    // SID text of BUILTIN\Administrators in a spelling of this word size.
    std::string own_sid_text() const {
        return sizeof(void *) == 8 ? "S-1-5-0x20-544" : "S-1-5-0x20-0x220";
    }
};

TEST_F(ByNameIdentity, InitCreatesTheFourTablesOnce) {
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", "S-1-5-32-544");
    vzt::ChildResult r = vzt::run_child("byname_init_tables");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(occurrences(r.output, "Sid->Uid "), 1u) << r.output;
    EXPECT_EQ(occurrences(r.output, "Domain group SID map "), 1u) << r.output;
    // The global table and the private one of the same name.
    EXPECT_EQ(occurrences(r.output, "Account name->Sid "), 2u) << r.output;
    EXPECT_NE(r.output.find("group=S-1-5-32-544 sid=S-1-5-32-544 table=S-1-5-32-544"),
              std::string::npos)
        << r.output;
}

TEST_F(ByNameIdentity, NoTablesOnAForcedNonNtPlatform) {
    // Off the NT family the area's objects have other names, so the child
    // gets an area of its own, backed by a file in a directory of this test.
    vzt::TempDir host;
    CreateDirectoryA(host.file("var").c_str(), nullptr);
    CreateDirectoryA(host.file("var\\cache").c_str(), nullptr);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "HostData", host.path());
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", own_sid_text());
    vzt::ChildResult r = vzt::run_child("byname_init_forced", {}, {{"ORVENT_FORCE_PLATFORM", "win98"}});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("Global Cache"), std::string::npos) << r.output;
    for (const char *table : {"Account name->Sid", "Sid->Uid", "Domain group SID map"})
        EXPECT_EQ(r.output.find(table), std::string::npos) << table << "\n" << r.output;
}

TEST_F(ByNameIdentity, ProductGroupFormsEnterTheGlobalTable) {
    // SID text in another spelling, scrambled (0x800) and plain.
    std::string text = own_sid_text();
    char scrambled[128];
    byname::fn<scramble_fn>("varuzav_verify_host")(text.c_str(), scrambled);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", scrambled);
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root(), "InstallConfiguration", 0x800);
    NameTable().remove(text);      // this word size's own spelling
    vzt::ChildResult r = vzt::run_child("byname_init_tables");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("group=" + text + " sid=S-1-5-32-544 table=S-1-5-32-544"), std::string::npos)
        << r.output;

    // ".\" and an account of this machine (the current user, which Wine
    // resolves by machine name).
    char user[257];
    DWORD n = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &n));
    char machine[64];
    DWORD m = sizeof machine;
    ASSERT_TRUE(GetComputerNameA(machine, &m));
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, root(), "InstallConfiguration", 0);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", std::string(".\\") + user);
    r = vzt::run_child("byname_init_tables");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    PSID me = nullptr;
    ASSERT_TRUE(byname::fn<get_user_sid_fn>("nt_get_user_sid")(&me));
    std::string mine = NameTable::sid_text(me);
    EXPECT_NE(r.output.find(std::string("group=") + machine + "\\" + user + " sid=" + mine +
                            " table=" + mine),
              std::string::npos)
        << r.output;
}

TEST(ByNameIdentityExports, Resolve) {
    for (const char *n : {"nt_init", "nt_product_group_name", "nt_product_group_sid",
                          "nt_primary_domain_sid", "nt_account_domain_sid", "nt_primary_domain_name",
                          "nt_primary_domain_name_w", "nt_account_domain_name",
                          "nt_is_account_domain_sid", "nt_in_domain", "nt_in_ds_domain",
                          "nt_trusted_domains", "nt_find_dc", "nt_domain_kind", "nt_sid_domain_name",
                          "ntx_get_trusted_posix_offset", "ntx_trusted_posix_offset_to_domain_sid",
                          "nt_map_domain_group", "nt_get_user_groups", "nt_free_user_groups"})
        EXPECT_NE(GetProcAddress(byname::dll(), n), nullptr) << n;
    // Internal operations stay internal.
    for (const char *n : {"ntx_set_cached_tpo_db", "nt_lookup_account_name", "nt_sid_account_record"})
        EXPECT_EQ(GetProcAddress(byname::dll(), n), nullptr) << n;
}

TEST(ByNameIdentityExports, AccountDomainOnWine) {
    typedef int (*dom_name_fn)(char *, int);
    typedef int (*kind_fn)(PSID, DWORD *);
    byname::fn<init_fn>("nt_init")();
    PSID account = byname::fn<sid_fn>("nt_account_domain_sid")();
    ASSERT_NE(account, nullptr);
    DWORD offset = 0;
    EXPECT_EQ(byname::fn<kind_fn>("nt_domain_kind")(account, &offset), 3);
    EXPECT_EQ(offset, 0x30000u);
    char name[64];
    EXPECT_EQ(byname::fn<dom_name_fn>("nt_account_domain_name")(name, sizeof name), 1);
    typedef int (*in_fn)(void);
    EXPECT_EQ(byname::fn<in_fn>("nt_in_domain")(), 0);
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The output line that starts with prefix, without its line end.
std::string line_of(const std::string &out, const std::string &prefix) {
    size_t at = out.find(prefix);
    if (at == std::string::npos) return "";
    size_t end = out.find('\n', at);
    return trimmed(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

TEST_F(ByNameIdentity, Zcadmin) {
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, root(), "ZelcorGroupName", "S-1-5-32-544");
    std::string tool = "\"" + vzt::self_dir() + "zcadmin.exe\"";
    vzt::ChildResult r = vzt::run_command(tool + " identity");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    for (const char *want : {"user SID         S-1-5-", "account domain ", "offset 0x30000",
                             "in domain        0",
                             "in DS domain     0", "trusted domains  0",
                             "product group    S-1-5-32-544", "product group SID S-1-5-32-544"})
        EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
    std::string primary = line_of(r.output, "primary domain ");
    EXPECT_GE(primary.size(), 6u);
    EXPECT_EQ(primary.substr(primary.size() - 6), "(none)") << r.output;   // Wine has no domain SID
    r = vzt::run_command(tool + " identity offset S-1-5-32");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(trimmed(r.output), "S-1-5-32  offset 0x20000  domain BUILTIN  kind 1");
    r = vzt::run_command(tool + " identity offset S-1-5-21-1-2-3");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    r = vzt::run_command(tool + " identity domain 0x30000");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("0x30000  S-1-5-21-"), std::string::npos) << r.output;
    r = vzt::run_command(tool + " identity domain 0x100000");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    r = vzt::run_command(tool + " identity offset not-a-sid");
    EXPECT_EQ(r.exit_code, 2u) << r.output;
    r = vzt::run_command(tool + " identity groups no-such-user-anywhere");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    r = vzt::run_command(tool + " report");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("account domain "), std::string::npos) << r.output;
}

} // namespace
