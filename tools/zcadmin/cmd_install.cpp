// zcadmin commands of the install bookkeeping: the recorded version, the
// installation configuration and parameters, the scheduled cleanup jobs,
// shortcut icons, the controller tests and the text encoding; and the
// "installation" report section.
#include "zcadmin.h"
#include "varuzav.h"
#include <lmcons.h>
#include <lmat.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

// ---- version-record -----------------------------------------------------------

int cmd_version_record(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("version-record needs show, save or compare");
    const std::string &what = args[0];
    if (what == "show") {
        std::string v = recorded_version();
        std::printf("recorded: %s\n", v.empty() ? "(none)" : v.c_str());
        std::printf("library:  7.1.1.2\n");
        return 0;
    }
    if (what == "save") {
        LONG rc = varuzav_save_major_version();
        if (rc != 0) return zc::fail("version-record save", static_cast<unsigned long>(rc));
        std::printf("recorded 7.1.1.2\n");
        return 0;
    }
    if (what == "compare") {
        int c = varuzav_compare_major_version();
        std::printf("%d: %s\n", c, comparison_text(c));
        return 0;
    }
    throw zc::UsageError("version-record needs show, save or compare");
}

// ---- install-config -------------------------------------------------------------

struct BitName {
    DWORD mask;
    const char *name;
};
const BitName kBits[] = {
    {0x001, "second-form"}, {0x002, "option-1"}, {0x004, "option-2"}, {0x010, "option-4"},
    {0x020, "option-5"},    {0x040, "option-6"}, {0x080, "option-7"}, {0x100, "option-8"},
    {0x200, "entry-edition"}, {0x400, "option-10"}, {0x800, "group-name-scrambled"},
};

std::string bit_names(DWORD v) {
    std::string s;
    DWORD known = 0;
    for (const BitName &b : kBits) {
        known |= b.mask;
        if (v & b.mask) s += (s.empty() ? "" : " ") + std::string(b.name);
    }
    if (v & ~known) {
        char extra[32];
        std::snprintf(extra, sizeof extra, "%sother:0x%lx", s.empty() ? "" : " ",
                      static_cast<unsigned long>(v & ~known));
        s += extra;
    }
    return s.empty() ? "(none)" : s;
}

void print_outputs(const char *label, const int *o) {
    std::printf("%s", label);
    for (int i = 0; i < 14; ++i) {
        if (o[i] == -1) continue;
        std::printf(" %d=%d", i + 1, o[i]);
    }
    std::printf("\n");
}

int cmd_install_config(const zc::Args &args) {
    if (args.empty()) throw zc::UsageError("install-config needs get or set");
    if (args[0] == "get") {
        if (args.size() != 1) throw zc::UsageError("install-config get takes no arguments");
        DWORD v = 0;
        LONG rc = ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof v, &v, nullptr);
        if (rc != 0) return zc::fail("install-config get", static_cast<unsigned long>(rc));
        std::printf("InstallConfiguration: 0x%03lx (%s form)\n", static_cast<unsigned long>(v),
                    (v & 1) ? "second" : "first");
        std::printf("bits: %s\n", bit_names(v).c_str());
        int o[14];
        for (int &x : o) x = -1;
        varuzav_get_install_config(1, 0, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7],
                                   &o[8], &o[9], &o[10], &o[11], &o[12], &o[13]);
        print_outputs("full query:", o);
        for (int &x : o) x = -1;
        varuzav_get_install_config(0, 1, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &o[6], &o[7],
                                   &o[8], &o[9], &o[10], &o[11], &o[12], &o[13]);
        print_outputs("short query:", o);
        return 0;
    }
    if (args[0] == "set") {
        // The setter's argument numbers (1 to 14) that are non-zero; without 1
        // the second form is written.
        int a[14] = {};
        for (size_t i = 1; i < args.size(); ++i) {
            unsigned long n = zc::parse_u32(args[i], "argument number");
            if (n < 1 || n > 14) throw zc::UsageError("argument numbers run from 1 to 14");
            a[n - 1] = 1;
        }
        LONG rc = varuzav_set_install_config(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                             a[8], a[9], a[10], a[11], a[12], a[13]);
        if (rc != 0) return zc::fail("install-config set", static_cast<unsigned long>(rc));
        DWORD v = 0;
        ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof v, &v, nullptr);
        std::printf("InstallConfiguration: 0x%03lx (%s)\n", static_cast<unsigned long>(v),
                    bit_names(v).c_str());
        return 0;
    }
    throw zc::UsageError("install-config needs get or set");
}

// ---- install-param ----------------------------------------------------------------

int cmd_install_param(const zc::Args &args) {
    if (args.size() < 2) throw zc::UsageError("install-param needs get|set|del INDEX [TEXT]");
    int index = static_cast<int>(zc::parse_u32(args[1], "INDEX"));
    const std::string &what = args[0];
    LONG rc;
    if (what == "get" && args.size() == 2) {
        char buf[128];
        rc = varuzav_get_rgy_param(index, buf);
        if (rc == 0) std::printf("%s\n", buf);
    } else if (what == "set" && args.size() == 3) {
        rc = varuzav_set_rgy_param(index, args[2].c_str());
    } else if (what == "del" && args.size() == 2) {
        rc = varuzav_del_rgy_param(index);
    } else {
        throw zc::UsageError("install-param needs get|set|del INDEX [TEXT]");
    }
    if (rc == ERROR_BAD_ARGUMENTS) throw zc::UsageError("INDEX is 1 (StartMenuFolder) or 2 (AdminStartMenuFolder)");
    return rc == 0 ? 0 : zc::fail("install-param " + what, static_cast<unsigned long>(rc));
}

// ---- jobs ---------------------------------------------------------------------------

// True when the job scheduler service runs (its RPC client raises otherwise).
bool scheduler_running() {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    SC_HANDLE svc = OpenServiceA(scm, "Schedule", SERVICE_QUERY_STATUS);
    SERVICE_STATUS st = {};
    bool running = svc && QueryServiceStatus(svc, &st) && st.dwCurrentState == SERVICE_RUNNING;
    if (svc) CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    return running;
}

std::string narrow(const wchar_t *w) {
    if (!w) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n - 1));
    return s;
}

// The product's cleanup command for the directory.
std::string cleanup_command(const std::string &dir, const char *arg) {
    bool quote = dir.find(' ') != std::string::npos;
    std::string c = quote ? "\"" : "";
    c += dir;
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) c += '\\';
    c += "bin\\disprun";
    c += quote ? "\" " : " ";
    return c + arg;
}

int list_jobs(const std::string &dir) {
    const std::string day = cleanup_command(dir, "zcor_day"), week = cleanup_command(dir, "zcor_wk");
    std::printf("searched: %s\n          %s\n", day.c_str(), week.c_str());
    if (!scheduler_running()) {
        std::printf("the job scheduler service (Schedule) is not running: no jobs to list\n");
        return 0;
    }
    struct Module {
        HMODULE m;
        ~Module() { if (m) FreeLibrary(m); }
    } module{LoadLibraryExA("netapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)};
    HMODULE net = module.m;
    typedef DWORD(WINAPI * enum_t)(LPCWSTR, LPBYTE *, DWORD, LPDWORD, LPDWORD, LPDWORD);
    typedef DWORD(WINAPI * free_t)(LPVOID);
    auto enumerate = net ? reinterpret_cast<enum_t>(reinterpret_cast<void *>(
                               GetProcAddress(net, "NetScheduleJobEnum")))
                         : nullptr;
    auto release = net ? reinterpret_cast<free_t>(reinterpret_cast<void *>(
                             GetProcAddress(net, "NetApiBufferFree")))
                       : nullptr;
    if (!enumerate || !release) return zc::fail("jobs list", ERROR_PROC_NOT_FOUND);
    // Each batch is freed however its rows' printing ends.
    struct Batch {
        free_t release;
        BYTE *p = nullptr;
        ~Batch() { if (p) release(p); }
    };
    DWORD resume = 0, rc = 0;
    int shown = 0;
    for (int round = 0; round < 100000; ++round) {
        Batch batch{release};
        DWORD read = 0, total = 0;
        rc = enumerate(nullptr, &batch.p, 4096, &read, &total, &resume);
        const AT_ENUM *e = reinterpret_cast<const AT_ENUM *>(batch.p);
        for (DWORD i = 0; (rc == 0 || rc == ERROR_MORE_DATA) && e && i < read; ++i) {
            std::string cmd = narrow(e[i].Command);
            bool ours = cmd == day || cmd == week;
            std::printf("%c %5lu  %s\n", ours ? '*' : ' ', static_cast<unsigned long>(e[i].JobId),
                        cmd.c_str());
            ++shown;
        }
        if (rc != ERROR_MORE_DATA || read == 0) break;
    }
    if (rc != 0 && rc != ERROR_MORE_DATA) return zc::fail("jobs list", rc);
    std::printf("%d job(s); * marks the product's cleanup jobs of this directory\n", shown);
    return 0;
}

int cmd_jobs(const zc::Args &args) {
    if (args.size() != 2) throw zc::UsageError("jobs needs list|remove INSTALLDIR");
    if (args[0] == "list") return list_jobs(args[1]);
    if (args[0] == "remove") {
        varuzav_remove_scrubbing_jobs(args[1].c_str());
        std::printf("removed the cleanup jobs of %s (where there were any)\n", args[1].c_str());
        return 0;
    }
    throw zc::UsageError("jobs needs list|remove INSTALLDIR");
}

// ---- icon, dc, encode/decode ------------------------------------------------------------

int cmd_icon(const zc::Args &args) {
    if (args.size() != 3) throw zc::UsageError("icon needs SHORTCUT ICONFILE INDEX");
    int index = static_cast<int>(zc::parse_u32(args[2], "INDEX"));
    HRESULT hr = varuzav_set_icon(args[0].c_str(), args[1].c_str(), index);
    if (FAILED(hr)) {
        std::fprintf(stderr, "zcadmin: icon: COM result 0x%08lx\n", static_cast<unsigned long>(hr));
        return 1;
    }
    std::printf("icon of %s: %s,%d\n", args[0].c_str(), args[1].c_str(), index);
    return 0;
}

int cmd_dc(const zc::Args &args) {
    if (!args.empty()) throw zc::UsageError("dc takes no arguments");
    std::printf("domain controller: %s\n", varuzav_is_dc() ? "yes" : "no");
    std::printf("backup domain controller: %s\n", varuzav_is_bdc() ? "yes" : "no");
    return 0;
}

int cmd_encode(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("encode needs one TEXT");
    if (args[0].size() > VARUZAV_ENCODE_MAX_TEXT)
        throw zc::UsageError("encode takes at most 511 bytes of text");
    char out[VARUZAV_ENCODE_OUT_BYTES];
    varuzav_encode_string(out, args[0].c_str());
    std::printf("%s\n", out);
    return 0;
}

int cmd_decode(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("decode needs one TEXT");
    if (args[0].size() > VARUZAV_DECODE_MAX_TEXT)
        throw zc::UsageError("decode takes at most 2046 characters");
    char out[VARUZAV_DECODE_OUT_BYTES];
    varuzav_decode_string(out, args[0].c_str());
    std::printf("%s\n", out);
    return 0;
}

// ---- the report section -------------------------------------------------------------------

void report_installation() {
    std::string v = recorded_version();
    int c = varuzav_compare_major_version();
    std::printf("recorded version: %s\n", v.empty() ? "(none)" : v.c_str());
    std::printf("compared:         %d (%s)\n", c, comparison_text(c));
    DWORD config = 0;
    LONG rc = ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof config, &config, nullptr);
    if (rc == 0) {
        std::printf("configuration:    0x%03lx, %s form: %s\n", static_cast<unsigned long>(config),
                    (config & 1) ? "second" : "first", bit_names(config).c_str());
    } else {
        std::printf("configuration:    (not set: %s)\n", zc::error_text(static_cast<unsigned long>(rc)).c_str());
    }
    const char *labels[] = {"start menu:      ", "admin start menu:"};
    for (int i = 1; i <= 2; ++i) {
        char buf[128];
        rc = varuzav_get_rgy_param(i, buf);
        std::printf("%s %s\n", labels[i - 1], rc == 0 ? buf : "(not set)");
    }
    HKEY old = nullptr;
    bool present = ntregy_get_handle(HKEY_LOCAL_MACHINE, "software\\orvent\\zelcor", KEY_READ, &old) == 0;
    if (old) ntregy_close_key(old);
    std::printf("old generation:   %s", present ? "present" : "not present");
    if (present) std::printf(" (upgrade from before 3.2.1: %s)", varuzav_pre_cs_upgrade() ? "yes" : "no");
    std::printf("\n");
}

} // namespace

ZC_REGISTER_COMMAND("version-record", "version-record show|save|compare", cmd_version_record);
ZC_REGISTER_COMMAND("install-config",
                    "install-config get\n"
                    "install-config set [N...]       N: the setter's argument numbers 1-14 that are on (with 1: first form)",
                    cmd_install_config);
ZC_REGISTER_COMMAND("install-param", "install-param get|set|del INDEX [TEXT]   INDEX 1 or 2",
                    cmd_install_param);
ZC_REGISTER_COMMAND("jobs", "jobs list|remove INSTALLDIR", cmd_jobs);
ZC_REGISTER_COMMAND("icon", "icon SHORTCUT ICONFILE INDEX", cmd_icon);
ZC_REGISTER_COMMAND("dc", "dc", cmd_dc);
ZC_REGISTER_COMMAND("encode", "encode TEXT", cmd_encode);
ZC_REGISTER_COMMAND("decode", "decode TEXT", cmd_decode);
ZC_REGISTER_REPORT(60, "installation", report_installation);
