// zcadmin commands of the install bookkeeping: the recorded version, the
// installation configuration and parameters; and the "installation" report
// section.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kLibraryVersion[] = "7.1.1.2";

const char *product_root() { return ntregy_get_common_key(); }

// The recorded version text, or empty when none is recorded.
std::string recorded_version() {
    char buf[64] = "";
    if (ntregy_get_value(HKEY_LOCAL_MACHINE, product_root(), "ZelcorMajorVersion",
                         reinterpret_cast<BYTE *>(buf), sizeof buf - 1, nullptr) != 0)
        return std::string();
    buf[sizeof buf - 1] = 0;
    return buf;
}

const char *comparison_text(int c) {
    return c > 0 ? "this library (7.1.1.2) is newer, or nothing is recorded"
                 : c == 0 ? "equal to this library (7.1.1.2)"
                          : "the recorded version is newer than this library (7.1.1.2)";
}

// ---- version-record ---------------------------------------------------------

int record_show(zc::Call &call) {
    std::string v = recorded_version();
    int c = varuzav_compare_major_version();
    if (call.json()) {
        zc::print_json({{"recorded", v.empty() ? zc::json(nullptr) : zc::json(zc::u8(v))},
                        {"library", kLibraryVersion},
                        {"comparison", c}});
        return zc::kExitOk;
    }
    zc::out("recorded: %s\nlibrary:  %s\n", v.empty() ? "(none)" : v.c_str(), kLibraryVersion);
    return zc::kExitOk;
}

int record_save(zc::Call &call) {
    std::string before = recorded_version();
    LONG rc = varuzav_save_major_version();
    if (rc == ERROR_FILE_NOT_FOUND)
        return call.fail("", "the product root " + zc::product_root(HKEY_LOCAL_MACHINE) +
                                 " does not exist (nothing is created)");
    if (rc != 0) return call.fail_code("", static_cast<unsigned long>(rc));
    std::string after = recorded_version();
    if (after != kLibraryVersion) return call.fail("", "the platform answered success but the recorded version is " +
                                                           (after.empty() ? std::string("(none)") : after));
    if (before == after) zc::out("unchanged: ZelcorMajorVersion is %s\n", after.c_str());
    else zc::out("ZelcorMajorVersion: %s -> \"%s\"\n", before.empty() ? "not set" : ("\"" + before + "\"").c_str(),
                 after.c_str());
    return zc::kExitOk;
}

int record_compare(zc::Call &call) {
    int c = varuzav_compare_major_version();
    if (call.json()) zc::print_json({{"comparison", c}, {"meaning", comparison_text(c)}});
    else zc::out("%d: %s\n", c, comparison_text(c));
    return zc::kExitOk;
}

// ---- install-config -----------------------------------------------------------

// One numbering for reading and writing: the setter's argument numbers.
struct Config {
    LONG rc = 0;
    DWORD value = 0;
    std::vector<int> on;   // argument numbers that are on (1 to 14)
};

Config read_config() {
    Config c;
    c.rc = ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof c.value, &c.value, nullptr);
    if (c.rc != 0) return c;
    int o[14];
    for (int &x : o) x = 0;
    // The full query gives the form's outputs; the short one the first
    // form's options.
    varuzav_get_install_config(1, 0, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9], &o[10],
                               &o[11], &o[12], &o[13]);
    if (!(c.value & 1))
        varuzav_get_install_config(0, 1, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7], &o[8], &o[9],
                                   &o[10], &o[11], &o[12], &o[13]);
    for (int i = 0; i < 14; ++i)
        if (o[i]) c.on.push_back(i + 1);
    return c;
}

std::string numbers(const std::vector<int> &on) {
    std::string s;
    for (int n : on) s += (s.empty() ? "" : " ") + std::to_string(n);
    return s.empty() ? "(none)" : s;
}

std::string config_text(const Config &c) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%03lx", static_cast<unsigned long>(c.value));
    std::string s = std::string(hex) + " (" + ((c.value & 1) ? "second" : "first") + " form; on: " + numbers(c.on);
    if (c.value & 0x200) s += "; entry edition 0x200";
    if (c.value & ~0xFF7ul & ~0x200ul) {
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(c.value & ~0xFF7ul & ~0x200ul));
        s += std::string("; other bits ") + hex;
    }
    return s + ")";
}

int config_get(zc::Call &call) {
    Config c = read_config();
    if (c.rc == ERROR_FILE_NOT_FOUND) {
        if (call.json()) zc::print_json({{"value", nullptr}, {"form", nullptr}, {"on", zc::json::array()}});
        else zc::out("InstallConfiguration: not set\n");
        return zc::kExitOk;
    }
    if (c.rc != 0) return call.fail_code("InstallConfiguration", static_cast<unsigned long>(c.rc));
    if (call.json()) {
        zc::print_json({{"value", c.value},
                        {"form", (c.value & 1) ? "second" : "first"},
                        {"on", c.on},
                        {"entry_edition", (c.value & 0x200) != 0}});
        return zc::kExitOk;
    }
    zc::out("InstallConfiguration: %s\n", config_text(c).c_str());
    return zc::kExitOk;
}

int config_set(zc::Call &call) {
    int a[14] = {};
    std::vector<int> on;
    for (const std::string &arg : call.args) {
        unsigned long n;
        try {
            n = zc::parse_u32(arg, "N");
        } catch (const zc::UsageError &e) {
            call.usage(e.what());
        }
        if (n < 1 || n > 14) call.usage("N runs from 1 to 14: '" + arg + "'");
        if (!a[n - 1]) on.push_back(static_cast<int>(n));
        a[n - 1] = 1;
    }
    Config before = read_config();
    if (before.rc != 0 && before.rc != ERROR_FILE_NOT_FOUND)
        return call.fail_code("InstallConfiguration", static_cast<unsigned long>(before.rc));
    std::string old_text = before.rc == 0 ? config_text(before) : "not set";
    std::string question = "replace InstallConfiguration " + old_text + " by the " +
                           (a[0] ? "first" : "second") + " form with " + numbers(on);
    if (before.rc == 0 && (before.value & 0x200)) question += " (the entry-edition bit 0x200 is cleared)";
    if (!call.confirm(question)) return zc::kExitFailed;
    LONG rc = varuzav_set_install_config(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                         a[12], a[13]);
    if (rc != 0) return call.fail_code("InstallConfiguration", static_cast<unsigned long>(rc));
    Config after = read_config();
    if (after.rc != 0) return call.fail_code("InstallConfiguration", static_cast<unsigned long>(after.rc));
    zc::out("InstallConfiguration: %s -> %s\n", old_text.c_str(), config_text(after).c_str());
    return zc::kExitOk;
}

// ---- install-param ----------------------------------------------------------------

const char *param_name(int index) { return index == 1 ? "StartMenuFolder" : "AdminStartMenuFolder"; }

int param_index(zc::Call &call) {
    const std::string &t = call.args[0];
    if (t == "1" || _stricmp(t.c_str(), "StartMenuFolder") == 0) return 1;
    if (t == "2" || _stricmp(t.c_str(), "AdminStartMenuFolder") == 0) return 2;
    call.usage("INDEX is 1 (StartMenuFolder) or 2 (AdminStartMenuFolder): '" + t + "'");
}

// The value (rc 0), or the error (2: not set).
LONG read_param(int index, std::string *value) {
    char buf[128] = "";
    LONG rc = varuzav_get_rgy_param(index, buf);
    buf[sizeof buf - 1] = 0;
    *value = buf;
    return rc;
}

int param_get(zc::Call &call) {
    int index = param_index(call);
    std::string v;
    LONG rc = read_param(index, &v);
    if (rc != 0 && rc != ERROR_FILE_NOT_FOUND) return call.fail_code(param_name(index), static_cast<unsigned long>(rc));
    if (call.json()) zc::print_json({{"name", param_name(index)}, {"value", rc ? zc::json(nullptr) : zc::json(zc::u8(v))}});
    else if (rc) zc::out("not set\n");
    else zc::out("\"%s\"\n", v.c_str());
    return zc::kExitOk;
}

int param_set(zc::Call &call) {
    int index = param_index(call);
    const std::string &text = call.args[1];
    if (text.size() >= 128) call.usage("TEXT is at most 127 characters");
    std::string before;
    LONG had = read_param(index, &before);
    LONG rc = varuzav_set_rgy_param(index, text.c_str());
    if (rc != 0) return call.fail_code(param_name(index), static_cast<unsigned long>(rc));
    std::string after;
    if (read_param(index, &after) != 0 || after != text)
        return call.fail(param_name(index), "the platform answered success but the value reads back differently");
    if (had == 0 && before == after) zc::out("unchanged: %s is \"%s\"\n", param_name(index), after.c_str());
    else zc::out("%s: %s -> \"%s\"\n", param_name(index), had ? "not set" : ("\"" + before + "\"").c_str(), after.c_str());
    return zc::kExitOk;
}

int param_del(zc::Call &call) {
    int index = param_index(call);
    std::string before;
    LONG had = read_param(index, &before);
    if (had == ERROR_FILE_NOT_FOUND) return call.fail(param_name(index), "not set, nothing to remove");
    LONG rc = varuzav_del_rgy_param(index);
    if (rc == ERROR_FILE_NOT_FOUND) return call.fail(param_name(index), "not set, nothing to remove");
    if (rc != 0) return call.fail_code(param_name(index), static_cast<unsigned long>(rc));
    zc::out("removed: %s (was \"%s\")\n", param_name(index), before.c_str());
    return zc::kExitOk;
}

// ---- the report section -------------------------------------------------------------------

zc::json installation_json() {
    std::string v = recorded_version();
    Config c = read_config();
    zc::json config = c.rc == 0 ? zc::json{{"value", c.value}, {"form", (c.value & 1) ? "second" : "first"}, {"on", c.on},
                                           {"entry_edition", (c.value & 0x200) != 0}}
                                : zc::json(nullptr);
    zc::json j = {{"recorded_version", v.empty() ? zc::json(nullptr) : zc::json(zc::u8(v))},
                  {"library_version", kLibraryVersion},
                  {"comparison", varuzav_compare_major_version()},
                  {"configuration", config}};
    for (int i = 1; i <= 2; ++i) {
        std::string p;
        j[i == 1 ? "start_menu" : "admin_start_menu"] = read_param(i, &p) == 0 ? zc::json(zc::u8(p)) : zc::json(nullptr);
    }
    // The installer's own test: the old generation counts when its key is
    // there and its recorded version is missing or before 3.2.1.
    j["old_generation"] = varuzav_pre_cs_upgrade() != 0;
    return j;
}

void report_installation() {
    std::string v = recorded_version();
    int c = varuzav_compare_major_version();
    std::string t = "recorded version: " + (v.empty() ? std::string("(none)") : v) + "\n";
    t += "compared:         " + std::to_string(c) + " (" + comparison_text(c) + ")\n";
    Config config = read_config();
    if (config.rc == 0) t += "configuration:    " + config_text(config) + "\n";
    else t += "configuration:    (not set: " + zc::error_text(static_cast<unsigned long>(config.rc)) + ")\n";
    const char *labels[] = {"start menu:       ", "admin start menu: "};
    for (int i = 1; i <= 2; ++i) {
        std::string p;
        t += labels[i - 1] + (read_param(i, &p) == 0 ? p : std::string("(not set)")) + "\n";
    }
    t += std::string("old generation:   ") +
         (varuzav_pre_cs_upgrade() ? "present (an upgrade from before 3.2.1: its settings are kept)" : "none") + "\n";
    zc::out("%s", t.c_str());
}

} // namespace

ZC_REGISTER_FAMILY("version-record", "the product version recorded at install",
                   {{"show", "", "the recorded version and this library's", 0, 0, {zc::kOptJson}, record_show},
                    {"save", "", "records this library's version 7.1.1.2", 0, 0, {}, record_save,
                     "The product root must exist (nothing is created)."},
                    {"compare", "", "the recorded version against this library's", 0, 0, {zc::kOptJson},
                     record_compare,
                     "1: this library is newer (or nothing is recorded), 0: equal, -1: the recorded one is newer."}});

#define ZC_CONFIG_NUMBERS                                                                                   \
    "N, the one numbering of get and set: 1 the first form (without 1: the second form). First form: 2 "   \
    "(bit 0x002), 3 with 2 (0x004), 4 (0x400), 5 (0x020). Second form: 6 (0x002), 7 with 6 (0x004), 8 "     \
    "(0x400), 9 (0x020), 10 (0x040), 11 (0x010), 14 (0x800, the group name stored scrambled). Both: 12 "     \
    "(0x080), 13 (0x100)."
ZC_REGISTER_FAMILY(
    "install-config", "the installation configuration (InstallConfiguration)",
    {{"get", "", "the value, its form and the numbers N that are on", 0, 0, {zc::kOptJson}, config_get,
      ZC_CONFIG_NUMBERS},
     {"set", "[N...]", "replaces the value by the numbers N that are on (asks first)", 0, 14, {zc::kOptYes},
      config_set, "Prints OLD -> NEW; the entry-edition bit 0x200 and unknown bits become 0. " ZC_CONFIG_NUMBERS}});
ZC_REGISTER_FAMILY(
    "install-param", "the installation parameters (the Start-menu folders)",
    {{"get", "INDEX", "the parameter's value", 1, 1, {zc::kOptJson}, param_get,
      "INDEX 1 StartMenuFolder, 2 AdminStartMenuFolder."},
     {"set", "INDEX TEXT", "sets the parameter, saying OLD -> NEW", 2, 2, {}, param_set,
      "INDEX 1 StartMenuFolder, 2 AdminStartMenuFolder; TEXT at most 127 characters."},
     {"del", "INDEX", "removes the parameter", 1, 1, {}, param_del,
      "INDEX 1 StartMenuFolder, 2 AdminStartMenuFolder."}});
ZC_REGISTER_REPORT_JSON(61, "installation", report_installation, installation_json);
