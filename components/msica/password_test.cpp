// The password test, as an immediate action before anything changes: the
// service account starts the test service with the password given.
#include <windows.h>
#include <string>
#include "install_inputs.h"
#include "step_runner.h"
#include "steps_support.h"
#include "varuzav.h"

namespace zcmsica {

DWORD test_password(const ActionData &props, const std::string &testsvc_dir, const LineSink &line,
                    std::string *why) {
    InstallInputs in;
    if (!inputs_from(props, &in, why)) return ERROR_INVALID_PARAMETER;
    std::string account = in.account;
    if (value_of(props, "password").empty()) {
        line("Password test", "no password given for " + account);
        *why = "no password for the service account " + account + ": give ZCPASSWORD (or ZCSERVICES=no)";
        return ERROR_INVALID_PASSWORD;
    }
    std::string named = account.compare(0, 2, ".\\") == 0 ? account.substr(2) : account;
    if (!zcsteps::resolves(named)) {
        // The account step creates it with this password: nothing to test.
        line("Password test", account + " does not exist yet: the install creates it with the password given");
        return 0;
    }
    // The group the install will go on with: the product group when it
    // exists, else the fallback group.
    std::string group = zcsteps::resolves(in.group) ? in.group : in.fallback_group;
    std::string password = value_of(props, "password");
    DWORD rc = varuzav_verify_user_password(testsvc_dir.c_str(), account.c_str(), group.c_str(), password.c_str());
    SecureZeroMemory(&password[0], password.size());
    if (rc == 0) {
        line("Password test", account + " started the test service and is in " + group);
        return 0;
    }
    char text[512];
    varuzav_get_error_string(text, sizeof text, rc);
    if (rc == ERROR_PATH_NOT_FOUND && !zcsteps::platform_has_profile_directory()) {
        line("Password test", "the platform answered " + std::to_string(rc) + " (" + text +
                                  "): it gives no shared profile folder for the test service, so the "
                                  "password was not tested here");
        return 0;
    }
    line("Password test", std::string("failed: ") + text);
    if (rc == ERROR_MEMBER_NOT_IN_GROUP)
        *why = "the service account " + account + " is not a member of " + group;
    else
        *why = "the password test of " + account + " failed: " + text;
    return rc;
}

} // namespace zcmsica
