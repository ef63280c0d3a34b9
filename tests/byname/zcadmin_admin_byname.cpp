// zcadmin's administration families (services, the driver list, access,
// accounts, domains, the doctor, the install bookkeeping, sizes, encoding)
// as an administrator meets them: help and usage errors for every
// subcommand, refusals and results read back from the platform, writes that
// say OLD -> NEW, confirmations, and every --json document parsed. Each case
// checks the exit code, the first words of the message and, where nothing
// may change, a snapshot of the keys these commands write.
//
// Some answers are the platform's: under Wine netapi32 creates no group and
// LSA keeps no right while both answer success (see the Wine notes), which
// is exactly what the tool must not report as done.
#include "vztest.h"
#include "zcadmin_tool.h"
#include "service_lock.h"
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";
const char kVddKey[] = "System\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
const char kClassKey[] = "Software\\Classes\\CLSID\\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";

using zct::Outcome;
using zct::tool;
using zct::walk;
using zct::zcadmin;

// This program's directory as an argument (no backslash before the quote).
std::string bin_arg() {
    std::string d = vzt::self_dir();
    d.pop_back();
    return "\"" + d + "\"";
}

bool starts(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// What these commands may write: the product keys, the doctor's class
// registration (in zcadmin's own view, which is this program's), the
// driver list and the product's service keys.
std::string snapshot() {
    std::string s;
    walk(HKEY_LOCAL_MACHINE, "Software\\Orvent", vzt::reg_view(HKEY_LOCAL_MACHINE, "Software\\Orvent"), &s);
    walk(HKEY_CURRENT_USER, "Software\\Orvent", 0, &s);
    walk(HKEY_LOCAL_MACHINE, kClassKey, 0, &s);
    for (const char *k : {"Software\\Classes\\ZCDoctor", "Software\\Classes\\ZCDoctor7.1", "Software\\Classes\\ZCDoctor9.0"})
        walk(HKEY_LOCAL_MACHINE, k, 0, &s);
    walk(HKEY_LOCAL_MACHINE, kVddKey, 0, &s);
    for (const char *svc : {"Brkd", "VoziRov", "zccredmgr"})
        walk(HKEY_LOCAL_MACHINE, std::string("System\\CurrentControlSet\\Services\\") + svc, 0, &s);
    return s;
}

nlohmann::json parsed(const Outcome &r, const std::string &args) {
    auto doc = nlohmann::json::parse(r.output, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << args << "\n" << r.output;
    return doc;
}

// A step: exit code, first words, and for --json the document's check.
struct Step {
    std::string args;
    DWORD exit_code;
    std::string first_words;   // for --json: empty
    std::function<void(const nlohmann::json &)> json = nullptr;
};

void run_steps(const std::vector<Step> &steps, bool unchanged) {
    for (const Step &s : steps) {
        const std::string before = unchanged ? snapshot() : std::string();
        Outcome r = zcadmin(s.args);
        EXPECT_EQ(r.exit_code, s.exit_code) << s.args << "\n" << r.output;
        EXPECT_TRUE(starts(r.output, s.first_words)) << s.args << "\n" << r.output;
        if (s.json) {
            nlohmann::json doc = parsed(r, s.args);
            if (!doc.is_discarded()) s.json(doc);
        }
        if (unchanged) {
            EXPECT_EQ(snapshot(), before) << s.args << " wrote to the registry";
        }
    }
}

class ZcadminAdmin : public ::testing::Test {
protected:
    ZcadminAdmin() {
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ProductHome", "C:\\vzt-no-such-home");
        HKEY k = nullptr;
        vdd_existed_ = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVddKey, 0, KEY_READ, &k) == ERROR_SUCCESS;
        if (k) RegCloseKey(k);
        vdd_saved_ = vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kVddKey, "VDD", &vdd_type_, &vdd_data_);
        vzt::reg_set_raw(HKEY_LOCAL_MACHINE, kVddKey, "VDD", REG_MULTI_SZ, "a.dll\0\0", 7);
        char user[256];
        DWORD n = sizeof user;
        if (GetUserNameA(user, &n)) user_ = user;
    }
    ~ZcadminAdmin() override {
        if (vdd_saved_) vzt::reg_set_raw(HKEY_LOCAL_MACHINE, kVddKey, "VDD", vdd_type_, vdd_data_.data(),
                                         static_cast<DWORD>(vdd_data_.size()));
        else if (vdd_existed_) vzt::reg_delete_value(HKEY_LOCAL_MACHINE, kVddKey, "VDD");
        else vzt::reg_delete_tree(HKEY_LOCAL_MACHINE, kVddKey);
    }
    // The service manager's lock also guards the driver list; the doctor's
    // registration has its own. Taken in the order other tests take them.
    vzt::ServiceManagerLock services_;
    vzt::RegistrySandbox sandbox_;
    vzt::NamedLock doctor_{"Local\\vzt-zcdoc-registration"};
    vzt::TempDir dir_;
    std::string user_;
    bool vdd_existed_ = false, vdd_saved_ = false;
    DWORD vdd_type_ = 0;
    std::vector<BYTE> vdd_data_;
};

// Every subcommand of these families with the arguments it needs.
struct Verb {
    const char *words;
    const char *args;
};
const Verb kVerbs[] = {
    {"service install", "1 C:\\"}, {"service remove", "1"},     {"service stop", "1"},
    {"service wait", "1 stopped"}, {"service query", "1"},      {"service account", "1"},
    {"service deps", "0"},         {"vdd list", ""},            {"vdd add", "x.dll"},
    {"vdd remove", "x.dll"},       {"acl show", "C:\\"},        {"acl grant", "C:\\x G"},
    {"acl key", "HKCU\\x G"},      {"acl writable", "C:\\"},    {"account exists", ". u"},
    {"account add", ". u"},        {"account remove", ". u"},   {"group exists", ". g"},
    {"group add", ". g"},          {"group remove", ". g"},     {"member test", ". u g"},
    {"member add", ". u g"},       {"member remove", ". u g"},  {"right test", ". u"},
    {"right grant", ". u"},        {"right remove", ". u"},     {"domains", ""},
    {"unc", "C:\\"},               {"verify-password", "C:\\ .\\u"}, {"doctor analyse", ""},
    {"doctor checks", ""},         {"doctor save", "C:\\x"},    {"doctor register", "C:\\ 7.1"},
    {"doctor unregister", ""},     {"doctor revert", ""},       {"doctor repair", ""},
    {"install-config get", ""},    {"install-config set", ""},  {"install-param get", "1"},
    {"install-param set", "1 x"},  {"install-param del", "1"},  {"version-record show", ""},
    {"version-record save", ""},   {"version-record compare", ""}, {"jobs list", "C:\\"},
    {"jobs remove", "C:\\"},       {"icon", "a b 0"},           {"dc", ""},
    {"encode", "x"},               {"decode", "87"},            {"size", "C:\\"},
    {"diskspace", "C:\\"},         {"filesz", "C:\\ x"},
};

TEST_F(ZcadminAdmin, HelpUnknownOptionsAndMissingArgumentsChangeNothing) {
    const std::string before = snapshot();
    for (const Verb &v : kVerbs) {
        const std::string words = v.words;
        const std::string with_args = words + (*v.args ? std::string(" ") + v.args : "");
        std::vector<Step> steps = {
            {words + " --help", 0, "usage: zcadmin " + words},
            {with_args + " -h", 0, "usage: zcadmin " + words},
            {with_args + " --bogus", 2, "usage: zcadmin " + words + ": unknown option '--bogus'"},
        };
        if (*v.args) steps.push_back({words, 2, "usage: zcadmin " + words + ": missing "});
        run_steps(steps, false);
    }
    EXPECT_EQ(snapshot(), before);
    // Help that says what an administrator needs to know.
    struct Mention {
        const char *args, *text;
    };
    const Mention mentions[] = {
        {"service wait --help", "TIMEOUT_MS is how long"},
        {"service remove --help", "4 zccredmgr, 5 the password-test service"},
        {"service install --help", "--account ACCOUNT"},
        {"doctor register --help", "--revert"},
        {"doctor repair --help", "service-brkd"},
        {"install-config set --help", "14 (0x800"},
        {"install-config get --help", "N, the one numbering of get and set"},
        {"--help", " service wait ROW STATE [TIMEOUT_MS] waits until"},
        {"--help", " doctor unregister removes this product's registration"},
    };
    for (const Mention &m : mentions) {
        Outcome r = zcadmin(m.args);
        EXPECT_EQ(r.exit_code, 0u) << m.args;
        // Wrapped lines read as one text.
        std::string flat;
        for (char c : r.output) {
            bool space = c == ' ' || c == '\n';
            if (!space) flat += c;
            else if (!flat.empty() && flat.back() != ' ') flat += ' ';
        }
        EXPECT_NE(flat.find(m.text), std::string::npos) << m.args << "\n" << r.output;
    }
    run_steps({{"--version", 0, ""},
               {"service stop 1 --json", 2, "usage: zcadmin service stop: unknown option '--json'"},
               {"service frob 1", 2, "usage: zcadmin service: unknown subcommand 'frob'"},
               {"service wait 1", 2, "usage: zcadmin service wait: missing STATE"},
               {"service account 0 C:\\", 2, "usage: zcadmin service account: missing ACCOUNT"}},
              true);
}

// Refusals, and changes that the platform answers with success but does not
// make: exit 1 or 2 and nothing written.
TEST_F(ZcadminAdmin, RefusalsAndHollowSuccessesWriteNothing) {
    vzt::remove_service_hard("VoziRov");
    vzt::write_file(dir_.file("plain.txt"), "not a shortcut");
    const std::string d = "\"" + dir_.path() + "\"";
    std::vector<Step> steps = {
        {"service remove 1 --yes", 1, "zcadmin: service remove row 1 (VoziRov): not installed, nothing to remove"},
        {"service stop 1", 1, "zcadmin: service stop row 1 (VoziRov): not installed, nothing to stop"},
        {"service query 1", 1, "zcadmin: service query row 1 (VoziRov): not installed"},
        {"service wait 1 sideways", 2, "usage: zcadmin service wait: STATE is running or stopped"},
        {"service query 5", 2, "usage: zcadmin service query: row 5 (the password-test service) is named only"},
        {"service install 9 C:\\", 2, "usage: zcadmin service install: ROW is 0 to 5"},
        {"service install 0 C:\\ --account .\\u", 2, "usage: zcadmin service install: --account needs the password"},
        {"service install 1 C:\\ --account .\\u", 2, "usage: zcadmin service install: --account counts for rows 0 and 5"},
        {"group add . vzt-group", 1, "zcadmin: group add .\\vzt-group: the platform answered success but the group does not exist"},
        {"group remove . vzt-group --yes", 1, "zcadmin: group remove .\\vzt-group: no such group, nothing to remove"},
        {"right grant . " + user_, 1, "zcadmin: right grant logon as a service for .\\" + user_ + ": the platform answered success but the right is not held"},
        {"right remove . " + user_, 1, "zcadmin: right remove logon as a service for .\\" + user_ + ": not held, nothing to remove"},
        {"account remove . vzt-user --yes", 1, "zcadmin: account remove .\\vzt-user: no such account, nothing to remove"},
        {"account add . vzt-user", 2, "usage: zcadmin account add: no password given"},
        {"member remove . vzt-user Users", 1, "zcadmin: member remove .\\vzt-user in Users: not a member, nothing to remove"},
        {"jobs remove C:\\vzt-admin", 1, "zcadmin: jobs remove C:\\vzt-admin: "},
        {"doctor revert", 1, "zcadmin: doctor revert: this process registered nothing, nothing to revert"},
        {"doctor save " + d, 1, "zcadmin: doctor save " + dir_.path() + ": is a folder"},
        {"doctor register " + d + " 7.1 --yes", 1, "zcadmin: doctor register " + dir_.path() + "\\zcdoc.dll: does not exist"},
        {"doctor register " + bin_arg() + " 7.1\\x --yes", 2, "usage: zcadmin doctor register: VERSION is digits and dots"},
        {"doctor register " + bin_arg() + " 7.1", 2, "now: "},
        {"decode xyz", 2, "usage: zcadmin decode: 'xyz' is not an encoded text"},
        {"decode 1", 2, "usage: zcadmin decode: '1' is not an encoded text"},
        {"install-config set 99 --yes", 2, "usage: zcadmin install-config set: N runs from 1 to 14"},
        {"install-config set 6", 2, "usage: zcadmin install-config set: not run from a console: give --yes"},
        {"install-param del 1", 1, "zcadmin: install-param del StartMenuFolder: not set, nothing to remove"},
        {"install-param get 3", 2, "usage: zcadmin install-param get: INDEX is 1 (StartMenuFolder) or 2"},
        {"acl key HKCU\\Software\\Orvent\\vzt-none G --yes", 1, "zcadmin: acl key HKCU\\Software\\Orvent\\vzt-none: "},
        {"acl key C:\\x G", 2, "usage: zcadmin acl key: the key is HKLM\\PATH or HKCU\\PATH"},
        {"acl grant C:\\vzt-none Users --yes", 1, "zcadmin: acl grant C:\\vzt-none: "},
        {"acl writable C:\\vzt-none", 1, "zcadmin: acl writable C:\\vzt-none: "},
        {"vdd remove b.dll", 1, "zcadmin: vdd remove b.dll: not listed, nothing to remove"},
        {"verify-password C:\\vzt-none .\\u", 1, "zcadmin: verify-password .\\u: the folder C:\\vzt-none does not exist"},
        {"verify-password " + d + " .\\u", 1, "zcadmin: verify-password .\\u: the test service " + dir_.path() + "\\testsvc.exe is missing"},
        {"verify-password " + bin_arg() + " .\\u", 2, "usage: zcadmin verify-password: no password given"},
        {"verify-password " + bin_arg() + " u", 2, "usage: zcadmin verify-password: the account is DOMAIN\\USER"},
        {"icon C:\\vzt-none.lnk x 0", 1, "zcadmin: icon C:\\vzt-none.lnk: File not found (error 2)"},
        {"icon " + dir_.file("plain.txt") + " x 0", 1, "zcadmin: icon " + dir_.file("plain.txt") + ": "},
        {"size C:\\vzt-none", 1, "zcadmin: size C:\\vzt-none: "},
        {"service remove 0", 1, "zcadmin: service remove row 0 (Brkd): not installed"},
    };
    run_steps(steps, true);
    // The COM failure is named with its text and number.
    Outcome r = zcadmin("icon " + dir_.file("plain.txt") + " x 0");
    EXPECT_NE(r.output.find("(0x8"), std::string::npos) << r.output;
    // The missing driver list names what is missing.
    vzt::reg_delete_value(HKEY_LOCAL_MACHINE, kVddKey, "VDD");
    run_steps({{"vdd add x.dll", 1,
                "zcadmin: vdd add x.dll: the value VDD of HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\"
                "VirtualDeviceDrivers does not exist"},
               {"vdd list", 1, "zcadmin: vdd list: the value VDD of HKEY_LOCAL_MACHINE\\System"}},
              true);
}

// Writes say what changed and are read back; reads give one document.
TEST_F(ZcadminAdmin, WritesSayOldAndNewAndReadsParse) {
    const std::string d = "\"" + dir_.path() + "\"";
    vzt::write_file(dir_.file("f"), std::string(3000, 'f'));
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Orvent\\vzt-acl", &k), 0);
    RegCloseKey(k);
    std::vector<Step> steps = {
        {"install-config get", 0, "InstallConfiguration: not set"},
        {"install-config set 6 7 12 --yes", 0, "InstallConfiguration: not set -> 0x087 (second form; on: 6 7 12)"},
        {"install-config set 1 2 13 --yes", 0,
         "InstallConfiguration: 0x087 (second form; on: 6 7 12) -> 0x102 (first form; on: 1 2 13)"},
        {"install-config get --json", 0, "", [](const nlohmann::json &j) {
             EXPECT_EQ(j["value"], 0x102);
             EXPECT_EQ(j["on"], nlohmann::json({1, 2, 13}));
         }},
        {"install-param set 1 Tools", 0, "StartMenuFolder: not set -> \"Tools\""},
        {"install-param set 1 Tools", 0, "unchanged: StartMenuFolder is \"Tools\""},
        {"install-param get 1 --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["value"], "Tools"); }},
        {"install-param del 1", 0, "removed: StartMenuFolder (was \"Tools\")"},
        {"report --json", 0, "", [](const nlohmann::json &j) {
             // No version recorded below an existing product key: the
             // installer's test counts that as the old generation.
             EXPECT_EQ(j["installation"]["old_generation"], true);
             EXPECT_EQ(j["installation"]["configuration"]["on"], nlohmann::json({1, 2, 13}));
             ASSERT_EQ(j["services"]["services"].size(), 6u);
             EXPECT_EQ(j["services"]["services"][0]["name"], "Brkd");
             EXPECT_TRUE(j["services"]["services"][0]["state"].is_string());
         }},
        {"version-record save", 0, "ZelcorMajorVersion: not set -> \"7.1.1.2\""},
        {"version-record save", 0, "unchanged: ZelcorMajorVersion is 7.1.1.2"},
        {"version-record show --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["recorded"], "7.1.1.2"); }},
        {"version-record compare --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["comparison"], 0); }},
        {"report --json", 0, "", [](const nlohmann::json &j) {
             EXPECT_EQ(j["installation"]["old_generation"], false);
             EXPECT_EQ(j["installation"]["recorded_version"], "7.1.1.2");
         }},
        {"vdd add vzt.dll", 0, "added: vzt.dll (2 listed)"},
        {"vdd add VZT.DLL", 0, "unchanged: VZT.DLL is already listed"},
        {"vdd list --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["vdd"], nlohmann::json({"a.dll", "vzt.dll"})); }},
        {"vdd remove vzt.dll", 0, "removed: vzt.dll (1 listed)"},
        {"acl key HKCU\\Software\\Orvent\\vzt-acl \"Power Users\" --yes", 0,
         "the DACL of HKCU\\Software\\Orvent\\vzt-acl becomes protected"},
        {"acl show HKCU\\Software\\Orvent\\vzt-acl --json", 0, "", [](const nlohmann::json &j) {
             bool found = false;
             for (const auto &e : j["dacl"]) found = found || e["sid"] == "S-1-5-32-547";
             EXPECT_TRUE(found) << j.dump();
         }},
        {"acl writable " + d, 0, "writable: the DACL grants it and a test file could be created"},
        {"acl writable " + d + " --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["writable"], true); }},
        {"account exists . vzt-user --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["exists"], false); }},
        {"group exists . vzt-group --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["exists"], false); }},
        {"member test . vzt-user Users --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["member"], false); }},
        {"right test . vzt-user --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["held"], false); }},
        {"domains --json", 0, "", [](const nlohmann::json &j) { EXPECT_TRUE(j["trusted_domains"].is_array()); }},
        {"dc --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["domain_controller"], false); }},
        {"size " + d + " --json", 0, "", [](const nlohmann::json &j) {
             EXPECT_EQ(j["bytes"], 3000);
             EXPECT_EQ(j["files"], 1);
         }},
        {"diskspace " + d + " --json", 0, "", [](const nlohmann::json &j) { EXPECT_TRUE(j["free_bytes"].is_number()); }},
        {"filesz " + d + " f --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["bytes"], 3000); }},
        {"encode abc", 0, "162636"},
        {"decode 162636", 0, "abc"},
    };
    run_steps(steps, false);
    Outcome r = zcadmin("acl key HKCU\\Software\\Orvent\\vzt-acl \"Power Users\" --yes");
    EXPECT_NE(r.output.find("granted: Power Users has full control of HKCU\\Software\\Orvent\\vzt-acl; the DACL now:"),
              std::string::npos) << r.output;
    // domains and identity name the same primary domain.
    nlohmann::json domains = parsed(zcadmin("domains --json"), "domains"),
                   identity = parsed(zcadmin("identity --json"), "identity");
    EXPECT_EQ(domains["primary_domain"]["name"], identity["primary_domain"]["name"]);
    EXPECT_EQ(domains["primary_domain"]["workgroup"], identity["primary_domain"]["workgroup"]);
}

// The services of the table: installed, queried with what the platform
// keeps, the broker's dependencies changed with OLD -> NEW, removed once.
TEST_F(ZcadminAdmin, ServicesReportWhatThePlatformKeeps) {
    vzt::remove_service_hard("Brkd");
    const std::string d = "\"" + dir_.path() + "\"";
    std::vector<Step> steps = {
        {"service install 0 " + d, 0, "installed row 0 (Brkd): " + dir_.path() + "\\bin\\brkd_server.exe, account LocalSystem"},
        {"service query 0 --json", 0, "", [](const nlohmann::json &j) {
             EXPECT_EQ(j["name"], "Brkd");
             EXPECT_EQ(j["state"], "stopped");
             EXPECT_EQ(j["dependencies_written"], nlohmann::json({"RpcSs", "TcpIp"}));
             EXPECT_TRUE(j["dependencies"].is_array());
         }},
        {"service account 0 --json", 0, "", [](const nlohmann::json &j) { EXPECT_EQ(j["account"], "LocalSystem"); }},
        {"service deps 0", 0, "Brkd dependencies: "},
        {"service deps 0", 0, "unchanged: Brkd dependencies: "},
        {"service wait 0 stopped 2000", 0, "row 0 (Brkd) is stopped"},
        {"service stop 0", 1, "zcadmin: service stop row 0 (Brkd): not running, nothing to stop"},
        {"service remove 0", 2, "usage: zcadmin service remove: not run from a console: give --yes"},
        {"service remove 0 --yes", 0, "removed: row 0 (Brkd) (was stopped)"},
        {"service remove 0 --yes", 1, "zcadmin: service remove row 0 (Brkd): not installed, nothing to remove"},
    };
    run_steps(steps, false);
    vzt::remove_service_hard("Brkd");
}

// The doctor's registration: a trial of a higher version does not lock the
// real one out, revert leaves nothing of what it wrote, unregister removes
// the product's keys; check names are refused by name.
TEST_F(ZcadminAdmin, DoctorRegistrationCanAlwaysGoBack) {
    struct Clean {
        Clean() { run(); }
        ~Clean() { run(); }
        static void run() {
            for (const char *k : {kClassKey, "Software\\Classes\\ZCDoctor", "Software\\Classes\\ZCDoctor7.1",
                                  "Software\\Classes\\ZCDoctor9.0"})
                RegDeleteTreeA(HKEY_LOCAL_MACHINE, k);
        }
    } clean;
    const std::string empty = snapshot();
    run_steps({{"doctor unregister --yes", 1, "zcadmin: doctor unregister: no registration of this product's doctor"},
               {"doctor register " + bin_arg() + " 7.1 --revert --yes", 0, "now: nothing registered\nregistered: "}},
              false);
    EXPECT_EQ(snapshot(), empty) << "register --revert left keys behind";

    const std::string d = "\"" + dir_.path() + "\"";
    std::vector<Step> steps = {
        {"doctor register " + bin_arg() + " 9.0 --yes", 0, "now: nothing registered\nregistered: nothing registered -> version 9.0"},
        {"doctor register " + bin_arg() + " 7.1 --yes", 1, "now: version 9.0"},
        {"doctor repair no-such-check", 2, "usage: zcadmin doctor repair: no check is named 'no-such-check' (checks: product-key,"},
        {"doctor checks --json", 0, "", [](const nlohmann::json &j) {
             std::vector<std::string> names;
             for (const auto &c : j["checks"]) names.push_back(c["check"]);
             EXPECT_NE(std::find(names.begin(), names.end(), "service-brkd"), names.end()) << j.dump();
             EXPECT_NE(std::find(names.begin(), names.end(), "host-data-directory"), names.end()) << j.dump();
         }},
        {"doctor analyse --json", 1, "", [](const nlohmann::json &j) {
             EXPECT_EQ(j["problems"], true);
             EXPECT_EQ(j["checks"][0]["check"], "product-key");
         }},
        {"doctor save " + d, 1, "zcadmin: doctor save " + dir_.path() + ": is a folder"},
        {"doctor save \"" + dir_.file("a.zcd") + "\"", 0, "saved: the analysis"},
        {"doctor unregister", 2, "to remove:\n  HKEY_LOCAL_MACHINE\\" + std::string(kClassKey) + "\n"},
    };
    run_steps(steps, false);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kClassKey, 0, KEY_READ, &k), ERROR_SUCCESS)
        << "unregister without --yes removed keys";
    if (k) RegCloseKey(k);
    Outcome r = zcadmin("doctor unregister --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("removed: 3 key(s)"), std::string::npos) << r.output;
    EXPECT_EQ(snapshot(), empty) << "unregister left keys behind";
    run_steps({{"doctor register " + bin_arg() + " 7.1 --yes", 0, "now: nothing registered\nregistered: "}}, false);
}

} // namespace
