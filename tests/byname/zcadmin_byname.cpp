// zcadmin as an administrator meets it: every command with --help, a bad
// option and a missing argument; the cases that once wrote data, reported
// success for nothing or misread a value; feedback, confirmation, --json.
// Each case checks the exit code, the first words of the message and, where
// nothing may be written, the product keys before and after.
#include "vztest.h"
#include "zcadmin_tool.h"
#include <algorithm>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";

using zct::Outcome;
using zct::tool;
using zct::walk;
using zct::zcadmin;

// The product keys of both hives.
std::string snapshot() {
    std::string s;
    walk(HKEY_LOCAL_MACHINE, "Software\\Orvent", &s);
    walk(HKEY_CURRENT_USER, "Software\\Orvent", &s);
    return s;
}

bool starts(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Help fits 80 columns.
void expect_narrow(const std::string &text, const std::string &what) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        EXPECT_LE(end - start, 80u) << what << ": " << text.substr(start, end - start);
        start = end + 1;
    }
}

class Zcadmin : public ::testing::Test {
protected:
    Zcadmin() {
        lock_ = CreateMutexA(nullptr, FALSE, "Local\\vzt-product-root-registry");
        if (lock_) WaitForSingleObject(lock_, 120000);
        sandbox_ = new vzt::RegistrySandbox();
        // Lists with entries, so that a --help taken as a command would show.
        vzt::reg_set_sz(HKEY_CURRENT_USER, kRoot, "RecentlyUsedViews", "v1,v2");
        vzt::reg_set_sz(HKEY_CURRENT_USER, kRoot, "PersistentVOBs", "\\a,\\b");
        vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "ShmemTotalAreaSize", 4096);
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, std::string(kRoot) + "\\parent\\child", "v", "x");
    }
    ~Zcadmin() override {
        delete sandbox_;
        if (lock_) {
            ReleaseMutex(lock_);
            CloseHandle(lock_);
        }
    }
    HANDLE lock_ = nullptr;
    vzt::RegistrySandbox *sandbox_ = nullptr;
};

// Every command word and subcommand, with arguments it needs (empty: none).
struct Verb {
    const char *words;
    const char *args;
};
const Verb kVerbs[] = {
    {"version", ""},           {"error", "5"},          {"report", ""},
    {"scramble", "x"},         {"unscramble", "eA"},    {"platform", ""},
    {"identity", ""},          {"identity groups", "u"}, {"identity offset", "S-1-5-32"},
    {"identity domain", "0x30000"}, {"reg get", "ROOT ShmemTotalAreaSize"},
    {"reg set", "ROOT x sz y"}, {"reg del", "ROOT ShmemTotalAreaSize"}, {"reg enum", "ROOT"},
    {"param list", ""},        {"param get", "45"},     {"param set", "45 1"},
    {"param del", "45"},       {"lyfs list", ""},       {"lyfs get", "1"},
    {"lyfs set", "1 5"},       {"lyfs default", "1"},   {"lyfs del", "1"},
    {"views list", ""},        {"views add", "v9"},     {"views del", "v1"},
    {"vobs list", ""},         {"vobs add", "\\c"},     {"vobs remove", ""},
    {"shmem stats", ""},       {"shmem flush", "--global"}, {"shmem dump", "C:\\none"},
};

TEST_F(Zcadmin, HelpBadOptionAndMissingArgumentChangeNothing) {
    const std::string before = snapshot();
    for (const Verb &v : kVerbs) {
        std::string words = v.words;
        std::string with_args = words + (*v.args ? std::string(" ") + v.args : "");
        struct Case {
            std::string args;
            DWORD exit_code;
            std::string first_words;
        };
        std::vector<Case> cases = {
            {words + " --help", 0, "usage: zcadmin " + words},
            {with_args + " -h", 0, "usage: zcadmin " + words},   // help anywhere, after the arguments
            {with_args + " --frob", 2, "usage: zcadmin " + words + ": unknown option '--frob'"},
        };
        if (*v.args && std::strncmp(v.args, "--", 2) != 0)
            cases.push_back({words, 2, "usage: zcadmin " + words + ": missing "});
        for (const Case &c : cases) {
            Outcome r = zcadmin(c.args);
            EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
            EXPECT_TRUE(starts(r.output, c.first_words)) << c.args << "\n" << r.output;
            EXPECT_EQ(snapshot(), before) << c.args << " wrote to the registry";
            if (c.exit_code == 0) expect_narrow(r.output, c.args);
        }
    }
    Outcome r = zcadmin("--help");
    EXPECT_EQ(r.exit_code, 0u);
    expect_narrow(r.output, "--help");
    for (const char *family : {"reg", "param", "lyfs", "views", "vobs", "shmem", "identity"}) {
        r = zcadmin(std::string(family) + " --help");
        EXPECT_EQ(r.exit_code, 0u) << family;
        EXPECT_TRUE(starts(r.output, std::string("usage: zcadmin ") + family + " SUBCOMMAND")) << r.output;
        expect_narrow(r.output, family);
    }
    r = zcadmin("frob");
    EXPECT_EQ(r.exit_code, 2u);
    EXPECT_TRUE(starts(r.output, "usage: zcadmin: unknown command 'frob'")) << r.output;
    EXPECT_EQ(zcadmin("").exit_code, 2u);
}

// Commands that must fail or be refused, and write nothing.
TEST_F(Zcadmin, RefusalsAndFailuresWriteNothing) {
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "DisableAutomounting", "yes");
    vzt::reg_set_dword(HKEY_LOCAL_MACHINE, kRoot, "HostData", 7);
    vzt::reg_set_dword(HKEY_CURRENT_USER, kRoot, "RecentlyUsedViewsMaxLen", 0);
    const std::string before = snapshot();
    struct Case {
        const char *args;
        DWORD exit_code;
        const char *first_words;
    };
    const Case cases[] = {
        {"param get DisableAutomounting", 1,
         "zcadmin: param get DisableAutomounting: stored as REG_SZ, this parameter is a number"},
        {"param get HostData", 1, "zcadmin: param get HostData: stored as REG_DWORD, this parameter is a string"},
        {"param list --machine vzt-no-such-host-b7", 1, "zcadmin: param list: cannot connect to vzt-no-such-host-b7"},
        {"lyfs list --machine vzt-no-such-host-b7", 1, "zcadmin: lyfs list: cannot connect to vzt-no-such-host-b7"},
        {"reg enum ROOT --machine vzt-no-such-host-b7", 1, "zcadmin: reg enum: cannot connect to"},
        {"platform \"C:\\no such dir\"", 1, "zcadmin: platform C:\\no such dir: no such file or folder"},
        {"lyfs set xnsuffix @@", 2, "usage: zcadmin lyfs set: xnsuffix is a read-only row"},
        {"lyfs default xnsuffix", 2, "usage: zcadmin lyfs default: xnsuffix is a read-only row"},
        {"lyfs del 21", 2, "usage: zcadmin lyfs del: xnsuffix is a read-only row"},
        {"shmem flush --global --yes", 1,
         "zcadmin: shmem flush --global: the global area is not attached: HostData is stored as REG_DWORD"},
        {"shmem flush", 2, "usage: zcadmin shmem flush: needs exactly one of --global and --private"},
        {"views add zero", 1, "zcadmin: views add zero: RecentlyUsedViewsMaxLen is 0"},
        {"views del nothere", 1, "zcadmin: views del nothere: not in the recent views, nothing to remove"},
        {"vobs remove \\nothere", 1, "zcadmin: vobs remove \\nothere: not in the persistent VOB list"},
        {"param del Region --yes", 1, "zcadmin: param del Region: not set, nothing to remove"},
        {"reg del ROOT NoSuchValue", 1,
         "zcadmin: reg del HKEY_LOCAL_MACHINE\\Software\\Orvent\\Zelcor\\CurrentVersion\\NoSuchValue: no such value"},
        {"reg del ROOT\\parent --yes", 1,
         "zcadmin: reg del HKEY_LOCAL_MACHINE\\Software\\Orvent\\Zelcor\\CurrentVersion\\parent: has subkeys"},
        // Destructive commands need --yes without a console.
        {"vobs remove", 2, "usage: zcadmin vobs remove: not run from a console: give --yes"},
        {"param del ShmemTotalAreaSize", 2, "usage: zcadmin param del: not run from a console: give --yes"},
        {"reg del ROOT\\parent\\child", 2, "usage: zcadmin reg del: not run from a console: give --yes"},
        // Values checked before anything is written.
        {"param set ShmemTotalAreaSize 12abc", 2, "usage: zcadmin param set: not a number: '12abc'"},
        {"param set DomainMappingEnabled 1", 2, "usage: zcadmin param set: DomainMappingEnabled is a parameter in both hives"},
        {"reg set ROOT x dword -- -1", 2, "usage: zcadmin reg set: not a number: '-1'"},
        {"reg set ROOT x REG_BINARY 0g", 2, "usage: zcadmin reg set: binary data is pairs of hex digits"},
        {"reg set ROOT x text y", 2, "usage: zcadmin reg set: unknown type 'text'"},
        {"param get 45 --machine", 2, "usage: zcadmin param get: option --machine needs a value NAME"},
        {"param get Region --strict", 3, "zcadmin: param get Region: not set"},
        {"param get Region", 0, "not set"},
        {"lyfs get auditbufsiz", 0, ""},
        {"vobs add a,b", 2, "usage: zcadmin vobs add: a VOB tag is not empty and holds no comma"},
        {"error --lanman 2102", 0, "2102: "},
    };
    for (const Case &c : cases) {
        Outcome r = zcadmin(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.output;
        EXPECT_TRUE(starts(r.output, c.first_words)) << c.args << "\n" << r.output;
        EXPECT_EQ(r.output.find("error 2: "), std::string::npos) << r.output;
        EXPECT_EQ(snapshot(), before) << c.args << " wrote to the registry";
    }
    Outcome r = zcadmin("lyfs list");
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    size_t row = r.output.find("\n21    xnsuffix");
    ASSERT_NE(row, std::string::npos) << r.output;
    EXPECT_NE(r.output.substr(row, 60).find("read-only"), std::string::npos) << r.output.substr(row, 80);
}

std::vector<BYTE> raw(HKEY hive, const std::string &path, const char *name, DWORD *type = nullptr) {
    DWORD t = 0;
    std::vector<BYTE> data;
    if (!vzt::reg_get_raw(hive, path, name, &t, &data)) return {};
    if (type) *type = t;
    return data;
}

// Writes say what changed; "--" lets data look like options.
TEST_F(Zcadmin, WritesReportWhatChanged) {
    struct Step {
        const char *args;
        const char *first_words;
    };
    const Step steps[] = {
        {"param set ShmemTotalAreaSize 0x2000", "ShmemTotalAreaSize: 4096 -> 8192"},
        {"param set HostData C:\\zc", "HostData: not set -> \"C:\\zc\""},
        {"param set CredmapAllowedDomainList -- --empty --machine", "CredmapAllowedDomainList: not set -> \"--empty\" \"--machine\""},
        {"param set CredmapAllowedDomainList --empty", "CredmapAllowedDomainList: \"--empty\" \"--machine\" -> (empty list)"},
        {"param del ShmemTotalAreaSize --yes", "removed: ShmemTotalAreaSize (was 8192)"},
        {"views add -- --help", "added: view --help; recent views: --help,v1,v2"},
        {"views add v2", "moved to the front: view v2; recent views: v2,--help,v1"},
        {"views del v1", "removed: view v1; recent views: v2,--help"},
        {"vobs add \\a", "unchanged: VOB \\a is already in the list"},
        {"vobs add \\c", "added: VOB \\c"},
        {"vobs remove \\b", "removed: VOB \\b"},
        {"vobs remove --yes", "removed: 2 VOB(s): \\a,\\c"},
        {"reg set HKEY_CURRENT_USER\\Software\\Orvent\\t q REG_QWORD 0x100000002",
         "added: HKEY_CURRENT_USER\\Software\\Orvent\\t\\q = REG_QWORD 4294967298 (0x100000002)"},
        {"reg set HKCU\\Software\\Orvent\\t b binary 01ff 20", "added: HKEY_CURRENT_USER\\Software\\Orvent\\t\\b = REG_BINARY, 3 bytes: 01 ff 20"},
        {"reg set HKCU\\Software\\Orvent\\t n DWORD 7", "added: HKEY_CURRENT_USER\\Software\\Orvent\\t\\n = REG_DWORD 7 (0x7)"},
        {"reg set HKCU\\Software\\Orvent\\t n dword 8", "HKEY_CURRENT_USER\\Software\\Orvent\\t\\n: REG_DWORD 7 (0x7) -> REG_DWORD 8 (0x8)"},
        {"reg get HKCU\\Software\\Orvent\\t b", "REG_BINARY, 3 bytes: 01 ff 20"},
        {"reg del HKCU\\Software\\Orvent\\t n", "removed: HKEY_CURRENT_USER\\Software\\Orvent\\t\\n (was REG_DWORD 8 (0x8))"},
    };
    for (const Step &s : steps) {
        Outcome r = zcadmin(s.args);
        EXPECT_EQ(r.exit_code, 0u) << s.args << "\n" << r.output;
        EXPECT_TRUE(starts(r.output, s.first_words)) << s.args << "\n" << r.output;
    }
    EXPECT_EQ(raw(HKEY_LOCAL_MACHINE, kRoot, "CredmapAllowedDomainList").size(), 0u);
    EXPECT_EQ(raw(HKEY_CURRENT_USER, kRoot, "RecentlyUsedViews"), std::vector<BYTE>({'v', '2', ',', '-', '-', 'h', 'e', 'l', 'p', 0}));
    DWORD type = 0;
    EXPECT_EQ(raw(HKEY_CURRENT_USER, "Software\\Orvent\\t", "q", &type), std::vector<BYTE>({2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(raw(HKEY_CURRENT_USER, "Software\\Orvent\\t", "b", &type), std::vector<BYTE>({1, 0xff, 0x20}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    Outcome r = zcadmin("reg del HKCU\\Software\\Orvent\\t --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_TRUE(starts(r.output, "removed: key HKEY_CURRENT_USER\\Software\\Orvent\\t (2 value(s))")) << r.output;
    EXPECT_FALSE(vzt::reg_key_exists(HKEY_CURRENT_USER, "Software\\Orvent\\t"));
    r = zcadmin("vobs remove --yes");
    EXPECT_EQ(r.exit_code, 1u) << r.output;
    EXPECT_TRUE(starts(r.output, "zcadmin: vobs remove: the persistent VOB list is empty, nothing to remove")) << r.output;
}

// shmem and identity say why the area is not attached and what to set.
TEST_F(Zcadmin, UnattachedAreaSaysWhy) {
    struct Case {
        const char *value, *data, *reason;
    };
    const Case cases[] = {
        {nullptr, nullptr, "neither HostData nor ProductHome is set (set one"},
        {"HostData", "C:\\vzt-no-such-folder", "the folder C:\\vzt-no-such-folder (HostData) is missing"},
        {"ProductHome", "C:\\vzt-no-such-home", "the folder C:\\vzt-no-such-home (ProductHome) is missing"},
    };
    for (const Case &c : cases) {
        if (c.value) vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, c.value, c.data);
        Outcome r = zcadmin("shmem stats");
        EXPECT_EQ(r.exit_code, 0u) << r.output;
        EXPECT_NE(r.output.find(std::string("global   area: not attached: ") + c.reason), std::string::npos)
            << r.output;
        r = zcadmin("identity");
        EXPECT_NE(r.output.find(std::string("shared area      not attached: ") + c.reason), std::string::npos)
            << r.output;
        if (c.value) vzt::reg_delete_value(HKEY_LOCAL_MACHINE, kRoot, c.value);
    }
}

// Text that is not ASCII leaves as UTF-8 when the output is not a console.
TEST_F(Zcadmin, TextLeavesAsUtf8) {
    const std::string ansi = "caf\xe9";
    wchar_t wide[16];
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 16);
    ASSERT_GT(n, 0);
    char utf8[32];
    ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr), 0);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "SmtpServerHost", ansi);
    Outcome r = zcadmin("param get SmtpServerHost");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_EQ(r.output, "\"" + std::string(utf8) + "\"\n");
    r = zcadmin("param get SmtpServerHost --json");
    auto doc = nlohmann::json::parse(r.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.output;
    EXPECT_EQ(doc["value"], std::string(utf8));
}

// --json gives one document that parses, numbers as numbers.
TEST_F(Zcadmin, JsonOutputParses) {
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "CredmapAllowedDomainList", "");
    vzt::reg_set_raw(HKEY_LOCAL_MACHINE, kRoot, "CredmapAllowedDomainList", REG_MULTI_SZ, "d1\0d2\0\0", 7);
    struct Case {
        const char *args;
        std::function<void(const nlohmann::json &)> check;
    };
    const Case cases[] = {
        {"report --json", [](const nlohmann::json &j) {
             EXPECT_TRUE(j.contains("library"));
             EXPECT_TRUE(j["registry"]["registry_view"].is_string());
             EXPECT_TRUE(j["platform"]["platform"].is_number());
             EXPECT_TRUE(j["parameters"]["set"].is_array());
             EXPECT_FALSE(j["shared memory"]["global"]["attached"].get<bool>());
         }},
        {"param list --json", [](const nlohmann::json &j) { EXPECT_GE(j["parameters"].size(), 60u); }},
        {"param get 45 --json", [](const nlohmann::json &j) { EXPECT_EQ(j["value"], 4096); }},
        {"param get 48 --json", [](const nlohmann::json &j) { EXPECT_EQ(j["value"], nlohmann::json({"d1", "d2"})); }},
        {"param get Region --json", [](const nlohmann::json &j) { EXPECT_TRUE(j["value"].is_null()); }},
        {"lyfs list --json", [](const nlohmann::json &j) { EXPECT_EQ(j["parameters"].size(), 51u); }},
        {"lyfs get auditbufsiz --json", [](const nlohmann::json &j) { EXPECT_EQ(j["default"], 16384); }},
        {"views list --json", [](const nlohmann::json &j) { EXPECT_EQ(j["views"], nlohmann::json({"v1", "v2"})); }},
        {"vobs list --json", [](const nlohmann::json &j) { EXPECT_EQ(j["vobs"], nlohmann::json({"\\a", "\\b"})); }},
        {"reg get ROOT ShmemTotalAreaSize --json", [](const nlohmann::json &j) { EXPECT_EQ(j["data"], 4096); }},
        {"reg enum ROOT --json", [](const nlohmann::json &j) { EXPECT_EQ(j["subkeys"], nlohmann::json({"parent"})); }},
        {"shmem stats --json", [](const nlohmann::json &j) { EXPECT_TRUE(j["private"]["reason"].is_string()); }},
        {"platform --json", [](const nlohmann::json &j) { EXPECT_TRUE(j["administrator"].is_boolean()); }},
        {"identity --json", [](const nlohmann::json &j) { EXPECT_TRUE(j["trusted_domains"].is_array()); }},
        {"identity offset S-1-5-32 --json", [](const nlohmann::json &j) { EXPECT_EQ(j["offset"], 0x20000); }},
    };
    for (const Case &c : cases) {
        vzt::ChildResult r = vzt::run_command(tool() + " " + c.args, {}, 60000);
        EXPECT_EQ(r.exit_code, 0u) << c.args << "\n" << r.output;
        auto doc = nlohmann::json::parse(r.output, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << c.args << "\n" << r.output;
        c.check(doc);
    }
}

} // namespace

namespace {

// Without varuzav.dll beside it, the 64-bit zcadmin (which loads the DLL on
// first use) says why and exits 53; the 32-bit one is stopped by the system
// loader (STATUS_DLL_NOT_FOUND, which a Unix shell sees as 53 under Wine).
TEST(ZcadminAlone, MissingLibraryIsReported) {
    vzt::TempDir dir;
    std::string copy = dir.file("zcadmin.exe");
    ASSERT_TRUE(CopyFileA((vzt::self_dir() + "zcadmin.exe").c_str(), copy.c_str(), FALSE));
    // Started from the copy's folder: the working directory is searched too.
    char cwd[MAX_PATH];
    ASSERT_TRUE(GetCurrentDirectoryA(sizeof cwd, cwd));
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    vzt::ChildResult r = vzt::run_command("\"" + copy + "\" version", {}, 60000);
    SetCurrentDirectoryA(cwd);
    if (sizeof(void *) == 8) {
        EXPECT_EQ(r.exit_code, 53u) << r.output;
        EXPECT_TRUE(starts(r.output, "zcadmin: varuzav.dll cannot be loaded (it belongs in ")) << r.output;
    } else {
        EXPECT_EQ(r.exit_code, 0xC0000135u) << r.output;
    }
}

} // namespace
