// zcadmin account|group|member|right: the service account, the product
// group, memberships and the logon-as-a-service right. Every change is read
// back: what the tool reports is what the platform holds afterwards.
#include "zcadmin.h"
#include "varuzav.h"
#include <string>

namespace {

constexpr int kNoneMapped = 1332;         // no account of that name
constexpr int kGroupNotFound = 2220;
constexpr int kUserNotFound = 2221;

std::string qualified(const zc::Call &call, size_t at = 0) { return call.args[at] + "\\" + call.args[at + 1]; }

// A yes/no question to the platform: 1, 0, or -1 with *error.
int ask(int answer, int status, DWORD *error) {
    if (status == 0) return answer ? 1 : 0;
    if (status == kNoneMapped || status == kGroupNotFound || status == kUserNotFound) return 0;
    *error = static_cast<DWORD>(status);
    return -1;
}

int user_exists(const zc::Call &call, DWORD *error) {
    int status = 0;
    int a = varuzav_does_user_exist(call.args[0].c_str(), call.args[1].c_str(), &status);
    return ask(a, status, error);
}

int group_exists(const zc::Call &call, DWORD *error) {
    int status = 0;
    int a = varuzav_does_group_exist(call.args[0].c_str(), call.args[1].c_str(), &status);
    return ask(a, status, error);
}

int is_member(const zc::Call &call, DWORD *error) {
    int status = 0;
    int a = varuzav_is_user_in_group(call.args[0].c_str(), call.args[1].c_str(), call.args[2].c_str(), &status);
    return ask(a, status, error);
}

int holds_right(const zc::Call &call, DWORD *error) {
    int status = 0;
    int a = varuzav_has_logon_svc_right(call.args[0].c_str(), call.args[1].c_str(), &status);
    if (status == ERROR_FILE_NOT_FOUND) return 0;   // the account holds no rights at all
    return ask(a, status, error);
}

// Prints the answer of an exists/test command (exit 0 either way).
int print_answer(zc::Call &call, const std::string &object, const char *key, int answer, DWORD error) {
    if (answer < 0) return call.fail_code(object, error);
    if (call.json()) zc::print_json({{"name", zc::u8(object)}, {key, answer == 1}});
    else zc::out("%s: %s\n", object.c_str(), answer ? "yes" : "no");
    return zc::kExitOk;
}

// After a change that answered success: the state read back must be `want`.
int check_after(zc::Call &call, const std::string &object, int (*probe)(const zc::Call &, DWORD *), int want,
                const char *claim, const std::string &done_text) {
    DWORD error = 0;
    int now = probe(call, &error);
    if (now < 0) return call.fail(object, "done, but it cannot be read back: " + zc::error_text(error));
    if (now != want) return call.fail(object, std::string("the platform answered success but ") + claim);
    zc::out("%s\n", done_text.c_str());
    return zc::kExitOk;
}

// Before a removal: the thing must be there.
int check_before(zc::Call &call, const std::string &object, int (*probe)(const zc::Call &, DWORD *),
                 const char *absent) {
    DWORD error = 0;
    int now = probe(call, &error);
    if (now < 0) return call.fail_code(object, error);
    if (now == 0) return call.fail(object, std::string(absent) + ", nothing to remove");
    return -1;
}

// ---- account --------------------------------------------------------------

int account_exists(zc::Call &call) {
    DWORD error = 0;
    int a = user_exists(call, &error);
    return print_answer(call, "account " + qualified(call), "exists", a, error);
}

int account_add(zc::Call &call) {
    const std::string object = qualified(call);
    zc::Secret password;
    bool given = false;
    if (!password.read_line(&given)) call.usage("the password (one line on standard input) is too long");
    if (!given) call.usage("no password given: the password is one line on standard input");
    int existed = 0;
    DWORD rc = varuzav_add_user(call.args[0].c_str(), call.args[1].c_str(), password.c_str(), &existed);
    if (rc != 0) return call.fail_code(object, rc);
    DWORD error = 0;
    int there = user_exists(call, &error);
    if (there == 0) return call.fail(object, "the platform answered success but the account does not exist");
    int held = holds_right(call, &error);
    if (there > 0 && held == 0)
        return call.fail(object, std::string(existed ? "existed already" : "created") +
                                     ", but the platform answered success and the account does not hold "
                                     "the logon-as-a-service right");
    zc::out("%s: %s; logon as a service granted\n", existed ? "unchanged: account existed already" : "added: account",
            object.c_str());
    return zc::kExitOk;
}

int account_remove(zc::Call &call) {
    const std::string object = qualified(call);
    int r = check_before(call, object, user_exists, "no such account");
    if (r >= 0) return r;
    if (!call.confirm("remove the account " + object)) return zc::kExitFailed;
    DWORD rc = varuzav_remove_user(call.args[0].c_str(), call.args[1].c_str());
    if (rc != 0) return call.fail_code(object, rc);
    return check_after(call, object, user_exists, 0, "the account still exists", "removed: account " + object);
}

// ---- group ----------------------------------------------------------------

int group_exists_cmd(zc::Call &call) {
    DWORD error = 0;
    int a = group_exists(call, &error);
    return print_answer(call, "group " + qualified(call), "exists", a, error);
}

int group_add(zc::Call &call) {
    const std::string object = qualified(call);
    DWORD error = 0;
    if (group_exists(call, &error) == 1) {
        zc::out("unchanged: group %s exists already\n", object.c_str());
        return zc::kExitOk;
    }
    DWORD rc = varuzav_add_group(call.args[0].c_str(), call.args[1].c_str());
    if (rc != 0) return call.fail_code(object, rc);
    return check_after(call, object, group_exists, 1, "the group does not exist", "added: group " + object);
}

int group_remove(zc::Call &call) {
    const std::string object = qualified(call);
    int r = check_before(call, object, group_exists, "no such group");
    if (r >= 0) return r;
    if (!call.confirm("remove the group " + object)) return zc::kExitFailed;
    DWORD rc = varuzav_remove_group(call.args[0].c_str(), call.args[1].c_str());
    if (rc != 0) return call.fail_code(object, rc);
    return check_after(call, object, group_exists, 0, "the group still exists", "removed: group " + object);
}

// ---- member ---------------------------------------------------------------

std::string membership(const zc::Call &call) { return qualified(call) + " in " + call.args[2]; }

int member_test(zc::Call &call) {
    DWORD error = 0;
    int a = is_member(call, &error);
    return print_answer(call, membership(call), "member", a, error);
}

int member_add(zc::Call &call) {
    const std::string object = membership(call);
    DWORD error = 0;
    if (is_member(call, &error) == 1) {
        zc::out("unchanged: %s is a member already\n", object.c_str());
        return zc::kExitOk;
    }
    DWORD rc = varuzav_add_user_to_group(call.args[0].c_str(), call.args[1].c_str(), call.args[2].c_str());
    if (rc != 0) return call.fail_code(object, rc);
    return check_after(call, object, is_member, 1, "the account is not a member", "added: member " + object);
}

int member_remove(zc::Call &call) {
    const std::string object = membership(call);
    int r = check_before(call, object, is_member, "not a member");
    if (r >= 0) return r;
    DWORD rc = varuzav_remove_user_from_group(call.args[0].c_str(), call.args[1].c_str(), call.args[2].c_str());
    if (rc != 0) return call.fail_code(object, rc);
    return check_after(call, object, is_member, 0, "the account is still a member", "removed: member " + object);
}

// ---- right ----------------------------------------------------------------

std::string right_of(const zc::Call &call) { return "logon as a service for " + qualified(call); }

int right_test(zc::Call &call) {
    DWORD error = 0;
    int a = holds_right(call, &error);
    return print_answer(call, right_of(call), "held", a, error);
}

int right_grant(zc::Call &call) {
    const std::string object = right_of(call);
    DWORD error = 0;
    if (holds_right(call, &error) == 1) {
        zc::out("unchanged: %s is held already\n", object.c_str());
        return zc::kExitOk;
    }
    DWORD rc = varuzav_grant_logon_svc_right(call.args[0].c_str(), call.args[1].c_str());
    if (rc != 0) return call.fail_code(object, rc);
    return check_after(call, object, holds_right, 1, "the right is not held", "granted: " + object);
}

int right_remove(zc::Call &call) {
    const std::string object = right_of(call);
    int r = check_before(call, object, holds_right, "not held");
    if (r >= 0) return r;
    DWORD rc = varuzav_remove_logon_svc_right(call.args[0].c_str(), call.args[1].c_str());
    if (rc != 0) return call.fail_code(object, rc);
    return check_after(call, object, holds_right, 0, "the right is still held", "removed: " + object);
}

} // namespace

#define ZC_DOMAIN_HELP "DOMAIN \".\" is this machine's own account database."

ZC_REGISTER_FAMILY(
    "account", "the product's service account",
    {{"exists", "DOMAIN USER", "whether DOMAIN\\USER is a user account", 2, 2, {zc::kOptJson}, account_exists,
      ZC_DOMAIN_HELP},
     {"add", "DOMAIN USER", "creates the account and grants it logon as a service", 2, 2, {}, account_add,
      "The password is one line on standard input (not echoed on a console). " ZC_DOMAIN_HELP},
     {"remove", "DOMAIN USER", "deletes the account (asks first)", 2, 2, {zc::kOptYes}, account_remove,
      ZC_DOMAIN_HELP}});
ZC_REGISTER_FAMILY(
    "group", "the product group",
    {{"exists", "DOMAIN GROUP", "whether DOMAIN\\GROUP is a global group", 2, 2, {zc::kOptJson}, group_exists_cmd,
      ZC_DOMAIN_HELP},
     {"add", "DOMAIN GROUP", "creates the group", 2, 2, {}, group_add, ZC_DOMAIN_HELP},
     {"remove", "DOMAIN GROUP", "deletes the group (asks first)", 2, 2, {zc::kOptYes}, group_remove,
      ZC_DOMAIN_HELP}});
ZC_REGISTER_FAMILY(
    "member", "memberships of the product group",
    {{"test", "DOMAIN USER GROUP", "whether DOMAIN\\USER is a member of GROUP", 3, 3, {zc::kOptJson}, member_test,
      ZC_DOMAIN_HELP},
     {"add", "DOMAIN USER GROUP", "puts DOMAIN\\USER into GROUP", 3, 3, {}, member_add, ZC_DOMAIN_HELP},
     {"remove", "DOMAIN USER GROUP", "takes DOMAIN\\USER out of GROUP", 3, 3, {}, member_remove,
      ZC_DOMAIN_HELP}});
ZC_REGISTER_FAMILY(
    "right", "the logon-as-a-service right",
    {{"test", "DOMAIN USER", "whether DOMAIN\\USER may log on as a service", 2, 2, {zc::kOptJson}, right_test,
      ZC_DOMAIN_HELP},
     {"grant", "DOMAIN USER", "grants DOMAIN\\USER logon as a service", 2, 2, {}, right_grant, ZC_DOMAIN_HELP},
     {"remove", "DOMAIN USER", "takes logon as a service from DOMAIN\\USER", 2, 2, {}, right_remove,
      ZC_DOMAIN_HELP}});
