// zcadmin domains | unc PATH | verify-password DIR DOMAIN\USER [GROUP]: the
// domains this machine knows, universal names and the password test.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

// The primary domain as identity shows it: the name the platform gives and
// whether it is a domain (it has a SID) or only a workgroup.
struct Primary {
    std::string name;   // empty: none
    bool domain = false;
};

Primary primary() {
    nt_init();
    Primary p;
    char name[256];
    if (nt_primary_domain_name(name, sizeof name)) p.name = name;
    p.domain = nt_primary_domain_sid() != nullptr;
    return p;
}

int domains(zc::Call &call) {
    Primary p = primary();
    std::vector<std::string> trusted;
    char name[256];
    varuzav_domain_enum *state = nullptr;
    bool first = true;
    while (varuzav_enum_domains(name, &state)) {
        // The enumeration starts with the primary domain.
        if (first && p.domain && _stricmp(name, p.name.c_str()) == 0) {
            first = false;
            continue;
        }
        first = false;
        if (!p.domain && _stricmp(name, p.name.c_str()) == 0) continue;
        trusted.push_back(name);
    }
    if (call.json()) {
        zc::json t = zc::json::array();
        for (const std::string &s : trusted) t.push_back(zc::u8(s));
        zc::print_json({{"primary_domain", {{"name", p.name.empty() ? zc::json(nullptr) : zc::json(zc::u8(p.name))},
                                            {"workgroup", !p.domain}}},
                        {"in_domain", nt_in_domain() != 0},
                        {"trusted_domains", t}});
        return zc::kExitOk;
    }
    // The same name identity shows; without a domain SID it is a workgroup.
    std::string text = "primary domain   " + (p.name.empty() ? std::string("(none)") : p.name) +
                       (p.domain ? "" : p.name.empty() ? "" : "  (a workgroup: the machine is in no domain)") + "\n";
    text += "trusted domains  " + std::to_string(trusted.size()) + "\n";
    for (const std::string &s : trusted) text += "  " + s + "\n";
    zc::out("%s", text.c_str());
    return zc::kExitOk;
}

int unc(zc::Call &call) {
    const std::string &in = call.args[0];
    if (in.size() >= 260) call.usage("the path is longer than 259 characters");
    char path[260];
    std::memcpy(path, in.c_str(), in.size() + 1);
    DWORD rc = varuzav_unc_from_dmpath(path);
    if (rc != 0) return call.fail_code(in, rc);
    zc::out("%s\n", path);
    return zc::kExitOk;
}

bool is_folder(const std::string &path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int verify_password(zc::Call &call) {
    const std::string &dir = call.args[0], &account = call.args[1];
    if (account.find('\\') == std::string::npos)
        call.usage("the account is DOMAIN\\USER (\".\\USER\" for this machine): '" + account + "'");
    const char *group = call.args.size() == 3 ? call.args[2].c_str() : nullptr;
    const std::string what = account + (group ? " (group " + call.args[2] + ")" : std::string());
    if (!is_folder(dir)) return call.fail(what, "the folder " + dir + " does not exist");
    std::string program = dir + (dir.back() == '\\' || dir.back() == '/' ? "" : "\\") + "testsvc.exe";
    if (GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES)
        return call.fail(what, "the test service " + program + " is missing");
    zc::Secret password;
    bool given = false;
    if (!password.read_line(&given)) call.usage("the password (one line on standard input) is too long");
    if (!given) call.usage("no password given: the password is one line on standard input");
    DWORD rc = varuzav_verify_user_password(dir.c_str(), account.c_str(), group, password.c_str());
    if (rc == 0) {
        zc::out("proven: %s can run a service and is a member of %s\n", account.c_str(), group ? group : "zelcor");
        return zc::kExitOk;
    }
    if (rc == ERROR_MEMBER_NOT_IN_GROUP)
        return call.fail(what, std::string("the password is right, but the account is not a member of ") +
                                   (group ? group : "zelcor"));
    if (rc == ERROR_SERVICE_LOGON_FAILED || rc == ERROR_LOGON_FAILURE)
        return call.fail(what, "the service manager refused the logon (wrong password, or the account may not "
                               "log on as a service): " + zc::error_text(rc));
    return call.fail(what, "the password test failed: " + zc::error_text(rc) + " (error " + std::to_string(rc) + ")");
}

} // namespace

ZC_REGISTER_FAMILY("domains", "the primary and trusted domains",
                   {{"", "", "the primary domain (or the workgroup) and the trusted domains", 0, 0, {zc::kOptJson},
                     domains}});
ZC_REGISTER_FAMILY("unc", "the universal form of a drive path",
                   {{"", "PATH", "the universal form \\\\server\\share\\... of a network drive's path", 1, 1, {}, unc}});
ZC_REGISTER_FAMILY("verify-password", "the password test of an account",
                   {{"", "DIR DOMAIN\\USER [GROUP]", "proves an account's password with the test service", 2, 3, {},
                     verify_password,
                     "The test service is DIR\\testsvc.exe; the password is one line on standard input (not "
                     "echoed on a console). Proven: the account can run a service and is a member of GROUP "
                     "(default zelcor)."}});

namespace {

int dc(zc::Call &call) {
    bool is_dc = varuzav_is_dc() != 0, bdc = varuzav_is_bdc() != 0;
    if (call.json()) zc::print_json({{"domain_controller", is_dc}, {"backup_domain_controller", bdc}});
    else zc::out("domain controller: %s\nbackup domain controller: %s\n", is_dc ? "yes" : "no", bdc ? "yes" : "no");
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY("dc", "whether this machine is a domain controller",
                   {{"", "", "whether this machine is a (backup) domain controller", 0, 0, {zc::kOptJson}, dc}});
