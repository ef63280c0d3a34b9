// zcadmin account|group|member|right|domains|unc|verify-password: the
// service account, the product group, memberships, the logon-as-a-service
// right, the domains, universal names and the password test.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstring>
#include <string>

namespace {

// A 1/0 answer with its status word (read after the call has set it):
// prints yes/no, or fails with the status.
int answer(const std::string &what, int result, const int &status) {
    if (status != 0) return zc::fail(what, static_cast<unsigned long>(status));
    std::printf("%s: %s\n", what.c_str(), result ? "yes" : "no");
    return 0;
}

int done(const std::string &what, DWORD rc) {
    if (rc != 0) return zc::fail(what, rc);
    std::printf("%s: done\n", what.c_str());
    return 0;
}

std::string qualified(const zc::Args &args) { return args[1] + "\\" + args[2]; }

// The password from standard input: one line, without echo on a console.
bool read_password(std::string &out) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool console = GetConsoleMode(in, &mode) != 0;
    if (console) {
        std::fprintf(stderr, "Password: ");
        SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
    }
    out.clear();
    bool ok = false;
    for (;;) {
        char c;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0) {
            ok = true;
            break;
        }
        if (c == '\n') {
            ok = true;
            break;
        }
        if (c != '\r') out += c;
        if (out.size() > 1024) break;
    }
    if (console) {
        SetConsoleMode(in, mode);
        std::fprintf(stderr, "\n");
    }
    return ok;
}

// Overwrites a secret before its memory is given back.
void wipe(std::string &s) {
    if (!s.empty()) SecureZeroMemory(&s[0], s.size());
    s.clear();
}

int cmd_account(const zc::Args &args) {
    if (args.size() != 3) throw zc::UsageError("account needs exists|add|remove DOMAIN USER");
    const char *domain = args[1].c_str(), *user = args[2].c_str();
    int status = 0;
    if (args[0] == "exists")
        return answer("account " + qualified(args), varuzav_does_user_exist(domain, user, &status), status);
    if (args[0] == "remove") return done("remove account " + qualified(args), varuzav_remove_user(domain, user));
    if (args[0] == "add") {
        std::string password;
        if (!read_password(password)) {
            wipe(password);
            throw zc::UsageError("account add: the password (one line on standard input) is too long");
        }
        int existed = 0;
        DWORD rc = varuzav_add_user(domain, user, password.c_str(), &existed);
        wipe(password);
        if (rc != 0) return zc::fail("add account " + qualified(args), rc);
        std::printf("add account %s: %s; logon as a service granted\n", qualified(args).c_str(),
                    existed ? "existed already" : "created");
        return 0;
    }
    throw zc::UsageError("unknown account operation '" + args[0] + "'");
}

int cmd_group(const zc::Args &args) {
    if (args.size() != 3) throw zc::UsageError("group needs exists|add|remove DOMAIN GROUP");
    const char *domain = args[1].c_str(), *group = args[2].c_str();
    int status = 0;
    if (args[0] == "exists")
        return answer("group " + qualified(args), varuzav_does_group_exist(domain, group, &status), status);
    if (args[0] == "add") return done("add group " + qualified(args), varuzav_add_group(domain, group));
    if (args[0] == "remove") return done("remove group " + qualified(args), varuzav_remove_group(domain, group));
    throw zc::UsageError("unknown group operation '" + args[0] + "'");
}

int cmd_member(const zc::Args &args) {
    if (args.size() != 4) throw zc::UsageError("member needs add|remove|test DOMAIN USER GROUP");
    const char *domain = args[1].c_str(), *user = args[2].c_str(), *group = args[3].c_str();
    std::string what = qualified(args) + " in " + args[3];
    int status = 0;
    if (args[0] == "test") return answer(what, varuzav_is_user_in_group(domain, user, group, &status), status);
    if (args[0] == "add") return done("add " + what, varuzav_add_user_to_group(domain, user, group));
    if (args[0] == "remove") return done("remove " + what, varuzav_remove_user_from_group(domain, user, group));
    throw zc::UsageError("unknown member operation '" + args[0] + "'");
}

int cmd_right(const zc::Args &args) {
    if (args.size() != 3) throw zc::UsageError("right needs test|grant|remove DOMAIN USER");
    const char *domain = args[1].c_str(), *user = args[2].c_str();
    std::string what = "logon as a service for " + qualified(args);
    int status = 0;
    if (args[0] == "test") {
        int held = varuzav_has_logon_svc_right(domain, user, &status);
        if (status == ERROR_FILE_NOT_FOUND) {        // the account holds no rights at all
            std::printf("%s: no (the account holds no rights)\n", what.c_str());
            return 0;
        }
        return answer(what, held, status);
    }
    if (args[0] == "grant") return done("grant " + what, varuzav_grant_logon_svc_right(domain, user));
    if (args[0] == "remove") return done("remove " + what, varuzav_remove_logon_svc_right(domain, user));
    throw zc::UsageError("unknown right operation '" + args[0] + "'");
}

int cmd_domains(const zc::Args &args) {
    if (!args.empty()) throw zc::UsageError("domains takes no arguments");
    char name[256];
    if (varuzav_what_domain(name, sizeof name)) std::printf("primary domain  %s\n", name);
    else std::printf("primary domain  (none)\n");
    varuzav_domain_enum *state = nullptr;
    int n = 0;
    while (varuzav_enum_domains(name, &state)) std::printf("  %d  %s\n", n++, name);
    std::printf("domains         %d\n", n);
    return 0;
}

int cmd_unc(const zc::Args &args) {
    if (args.size() != 1) throw zc::UsageError("unc needs one PATH");
    if (args[0].size() >= 260) throw zc::UsageError("unc: the path is longer than 259 characters");
    char path[260];
    std::memcpy(path, args[0].c_str(), args[0].size() + 1);
    DWORD rc = varuzav_unc_from_dmpath(path);
    if (rc != 0) return zc::fail("unc " + args[0], rc);
    std::printf("%s\n", path);
    return 0;
}

int cmd_verify_password(const zc::Args &args) {
    if (args.size() != 2 && args.size() != 3)
        throw zc::UsageError("verify-password needs DIR DOMAIN\\USER [GROUP]");
    if (args[1].find('\\') == std::string::npos)
        throw zc::UsageError("verify-password: the account must be DOMAIN\\USER (\".\\USER\" for this machine)");
    std::string password;
    if (!read_password(password)) {
        wipe(password);
        throw zc::UsageError("verify-password: the password (one line on standard input) is too long");
    }
    const char *group = args.size() == 3 ? args[2].c_str() : nullptr;
    DWORD rc = varuzav_verify_user_password(args[0].c_str(), args[1].c_str(), group, password.c_str());
    wipe(password);
    std::string what = "password of " + args[1] + (group ? " (group " + args[2] + ")" : std::string());
    if (rc != 0) return zc::fail(what, rc);
    std::printf("%s: proven\n", what.c_str());
    return 0;
}

} // namespace

ZC_REGISTER_COMMAND("account", "account exists|remove DOMAIN USER\n"
                               "account add DOMAIN USER          (password on standard input)",
                    cmd_account);
ZC_REGISTER_COMMAND("group", "group exists|add|remove DOMAIN GROUP", cmd_group);
ZC_REGISTER_COMMAND("member", "member add|remove|test DOMAIN USER GROUP", cmd_member);
ZC_REGISTER_COMMAND("right", "right test|grant|remove DOMAIN USER   (logon as a service)", cmd_right);
ZC_REGISTER_COMMAND("domains", "domains                          the primary and trusted domains", cmd_domains);
ZC_REGISTER_COMMAND("unc", "unc PATH                         the universal form of a drive path", cmd_unc);
ZC_REGISTER_COMMAND("verify-password",
                    "verify-password DIR DOMAIN\\USER [GROUP]   (password on standard input)",
                    cmd_verify_password);
