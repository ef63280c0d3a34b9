// The product group and the service account with their fallbacks, the
// logon right and the password test.
#include "steps_internal.h"

namespace zcsteps {

Result Session::State::group_step() {
    const std::string wanted = in.group;
    if (resolves(wanted)) {
        line("Product group", wanted + " exists");
        group = wanted;
    } else {
        std::string domain_part, name;
        split_name(wanted, &domain_part, &name);
        if (!note("group", {wanted})) return record_failed();
        DWORD rc = varuzav_add_group(domain_part.c_str(), name.c_str());
        if (rc == 0 && resolves(wanted)) {
            line("Product group", wanted + " created");
            group = wanted;
            if (!note("group", {wanted, lookup_sid(wanted)})) return record_failed();
            on_undo("remove the group " + wanted,
                    [domain_part, name] { return varuzav_remove_group(domain_part.c_str(), name.c_str()); });
        } else {
            std::string what = "creating " + wanted + ": the platform answered " + answer(rc);
            if (rc == 0) what += ", yet the group does not exist afterwards";
            line("Product group", what);
            if (!note("kept", {"group", wanted})) return record_failed();     // not made here
            if (!resolves(in.fallback_group))
                return failure(rc ? rc : ERROR_NO_SUCH_GROUP,
                               "the group " + wanted + " cannot be created and the fallback group " +
                                   in.fallback_group + " does not exist");
            group = in.fallback_group;
            line("", "going on with the group " + group);
        }
    }
    if (!keep_value(this, "ZelcorGroupName")) return record_failed();
    LONG rc = ntregy_set_param(VZ_PARAM_ZELCOR_GROUP_NAME, group.c_str(), nullptr);
    if (rc != 0) return failure(rc, "the product group's name cannot be written: " + error_text(rc));
    line("ZelcorGroupName", group);
    return Result();
}

Result Session::State::account() {
    Result failed;
    if (!settle_account(&failed)) return failed;
    std::string account = domain + "\\" + user;
    if (!in.account.empty()) account = in.account;
    int status = 0;
    if (varuzav_does_user_exist(domain.c_str(), user.c_str(), &status)) {
        line("Service account", account + " exists");
        return Result();
    }
    int existed = 0;
    std::string full_name = domain == "." ? user : account;
    if (!note("account", {full_name})) return record_failed();
    DWORD rc = varuzav_add_user(domain.c_str(), user.c_str(), in.password.c_str(), &existed);
    std::string lookup = status ? "the platform's lookup answered " + answer(static_cast<DWORD>(status)) + "; " : "";
    if (rc == 0 && !existed) {
        line("Service account", account + " created (" + lookup + "creating it answered 0)");
        if (!note("account", {full_name, lookup_sid(full_name)})) return record_failed();
        std::string d = domain, u = user;
        on_undo("remove the account " + account, [d, u] { return varuzav_remove_user(d.c_str(), u.c_str()); });
        return Result();
    }
    line("Service account", account + ": " + lookup + "creating it answered " + answer(rc));
    if (!note("kept", {"account", full_name})) return record_failed();        // not made here
    if (!resolves(full_name))
        return failure(rc ? rc : ERROR_NO_SUCH_USER,
                       "the service account " + account + " does not exist and cannot be created");
    line("", "going on with the existing account " + account);
    return Result();
}

Result Session::State::logon_right() {
    Result failed;
    if (!settle_account(&failed)) return failed;
    std::string account = domain + "\\" + user;
    int status = 0;
    if (varuzav_has_logon_svc_right(domain.c_str(), user.c_str(), &status)) {
        line("Logon as a service", account + " holds it");
        return Result();
    }
    std::string named = domain == "." ? user : account;
    std::string sid = lookup_sid(named);
    // A built-in account's right is granted but not recorded: an uninstall
    // never takes a right from a built-in account.
    bool builtin = !created_account_sid(sid);
    if (!builtin && !note("right", {named, sid})) return record_failed();
    DWORD rc = varuzav_grant_logon_svc_right(domain.c_str(), user.c_str());
    if (rc != 0) {
        line("Logon as a service", "granting it answered " + answer(rc));
        return failure(rc, "the right to log on as a service cannot be granted to " + account + ": " + error_text(rc));
    }
    std::string d = domain, u = user;
    on_undo("take back the logon right of " + account,
            [d, u] { return varuzav_remove_logon_svc_right(d.c_str(), u.c_str()); });
    int again = 0;
    int held = varuzav_has_logon_svc_right(domain.c_str(), user.c_str(), &again);
    line("Logon as a service", (held ? "granted to " + account
                                     : "granted (the platform answered 0); asked again, it reports the right not "
                                       "held: " + answer(static_cast<DWORD>(again))) +
                                   (builtin ? " (a built-in account: an uninstall leaves it)" : ""));
    return Result();
}

Result Session::State::password_test() {
    Result failed;
    if (!settle_account(&failed)) return failed;
    settle_group();
    std::string account = domain + "\\" + user;
    DWORD rc = varuzav_verify_user_password(in.target.c_str(), account.c_str(), group.c_str(), in.password.c_str());
    if (rc == 0) {
        line("Password test", account + " started the test service and is in " + group);
        return Result();
    }
    if (rc == ERROR_PATH_NOT_FOUND && !platform_has_profile_directory()) {
        line("Password test", "the platform answered " + answer(rc) +
                                  ": it gives no shared profile folder for the test service, so the "
                                  "password was not tested here");
        return Result();
    }
    line("Password test", "failed: " + error_text(rc));
    if (rc == ERROR_MEMBER_NOT_IN_GROUP) return failure(rc, "the service account " + account + " is not a member of " + group);
    return failure(rc, "the password test of " + account + " failed: " + error_text(rc));
}

} // namespace zcsteps
