// Repeated calls through the exports, on success and failure paths, leave
// the process's handle count where it was: keys, tokens, modules, event
// sources and connections are all released.
#include "byname.h"
#include "vztest.h"
#include <functional>

namespace {

typedef LONG (*get_param_fn)(int, DWORD, void *, const char *);
typedef LONG (*modtime_fn)(FILETIME *, const char *);
typedef LONG (*get_value_fn)(HKEY, const char *, const char *, BYTE *, DWORD, PHKEY);
typedef char *(*error_string_fn)(char *, DWORD, DWORD);
typedef int (*fs_type_fn)(const char *, int *);
typedef int (*fs_acl_fn)(const char *, int *);
typedef int (*user_sid_fn)(PSID *);
typedef char *(*sid_to_str_fn)(PSID, char *, DWORD);
typedef int (*is_admin_fn)(void);
typedef char *(*scramble_fn)(const char *, char *);
typedef int (*unscramble_fn)(const char *, char *);
typedef void (*init_fn)(void);
typedef int (*user_groups_fn)(const char *, void **);
typedef int (*free_groups_fn)(void *);
typedef int (*verid_fn)(void);

// Open handles of this process, counted by probing the handle values (the
// platform's own count is not available everywhere).
DWORD handle_count() {
    DWORD n = 0, flags = 0;
    for (ULONG_PTR v = 4; v < 0x10000; v += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    return n;
}

VZT_CHILD(handle_stability) {
    (void)args;
    auto get_param = byname::fn<get_param_fn>("ntregy_get_param");
    auto modtime = byname::fn<modtime_fn>("ntregy_get_common_key_modtime");
    auto get_value = byname::fn<get_value_fn>("ntregy_get_value");
    auto err = byname::fn<error_string_fn>("varuzav_get_error_string");
    auto lan = byname::fn<error_string_fn>("varuzav_get_lanman_error_string");
    auto fs_type = byname::fn<fs_type_fn>("nt_get_fs_type");
    auto fs_acl = byname::fn<fs_acl_fn>("nt_fs_has_acl");
    auto user_sid = byname::fn<user_sid_fn>("nt_get_user_sid");
    auto sid_to_str = byname::fn<sid_to_str_fn>("nt_sid_to_str");
    auto is_admin = byname::fn<is_admin_fn>("varuzav_is_administrator");
    auto scramble = byname::fn<scramble_fn>("varuzav_verify_host");
    auto unscramble = byname::fn<unscramble_fn>("varuzav_account_domain");
    auto init = byname::fn<init_fn>("nt_init");
    auto groups = byname::fn<user_groups_fn>("nt_get_user_groups");
    auto free_groups = byname::fn<free_groups_fn>("nt_free_user_groups");
    auto verid = byname::fn<verid_fn>("varuzav_print_verid");
    if (!get_param || !modtime || !get_value || !err || !lan || !fs_type || !fs_acl || !user_sid ||
        !sid_to_str || !is_admin || !scramble || !unscramble || !init || !groups || !free_groups ||
        !verid)
        return 100;

    char buf[512];
    struct Step {
        const char *name;
        std::function<void()> run;
    } steps[] = {
        {"parameters", [&] { for (int i = -1; i < 70; ++i) get_param(i, sizeof buf, buf, nullptr); }},
        {"parameter on an unreachable machine", [&] { get_param(8, sizeof buf, buf, "\\\\no-such-host-vzt"); }},
        {"root modification time", [&] { FILETIME ft; modtime(&ft, nullptr); }},
        {"modification time, unreachable", [&] { FILETIME ft; modtime(&ft, "\\\\no-such-host-vzt"); }},
        {"values", [&] {
             BYTE small[2];
             get_value(HKEY_LOCAL_MACHINE, "Software\\Microsoft", "no-such-value", small, sizeof small, nullptr);
             get_value(HKEY_LOCAL_MACHINE, "Software\\no-such-key-vzt", "v", nullptr, 0, nullptr);
         }},
        {"error texts", [&] { err(buf, sizeof buf, 5); err(buf, sizeof buf, 2102); lan(buf, sizeof buf, 2221); }},
        {"file systems", [&] {
             int t = 0, acl = 0;
             fs_type("C:\\windows", &t);
             fs_type("Q:\\no-such-drive", &t);
             fs_acl("C:\\", &acl);
         }},
        {"user SID", [&] { PSID sid = nullptr; if (user_sid(&sid)) sid_to_str(sid, buf, sizeof buf); }},
        {"administrator", [&] { is_admin(); }},
        {"scrambler", [&] {
             char scrambled[128], plain[128];
             scramble("zelcor-group", scrambled);
             unscramble(scrambled, plain);
             unscramble("not*valid", plain);
         }},
        {"group record", [&] { void *record = nullptr; if (groups("no-such-user-vzt", &record)) free_groups(record); }},
        {"banner", [&] { verid(); }},
    };
    init();
    for (auto &st : steps) st.run();   // first use fills the kept answers
    for (auto &st : steps) st.run();
    int failures = 0;
    DWORD first = handle_count();
    if (first == 0) return 2;          // the probe saw nothing: the check would prove nothing
    for (auto &st : steps) {
        DWORD before = handle_count();
        for (int i = 0; i < 50; ++i) st.run();
        DWORD after = handle_count();
        if (after > before + 2) {
            std::printf("%s: %lu handles before, %lu after 50 calls\n", st.name, before, after);
            ++failures;
        }
    }
    return failures;
}

TEST(ByNameLeaks, RepeatedCallsKeepTheHandleCount) {
    vzt::ChildResult r = vzt::run_child("handle_stability");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
}

} // namespace
