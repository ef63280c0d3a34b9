// The password test, as an immediate action before anything changes: the
// service account starts the test service with the password given.
#include <windows.h>
#include <string>
#include "install_inputs.h"
#include "step_runner.h"
#include "varuzav.h"

namespace zcmsica {

namespace {

bool resolves(const std::string &name) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    char domain[256];
    DWORD domain_size = sizeof domain;
    SID_NAME_USE use;
    return LookupAccountNameA(nullptr, name.c_str(), sid, &sid_size, domain, &domain_size, &use) != 0;
}

bool platform_has_profile_directory() {
    HMODULE userenv = LoadLibraryExA("userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!userenv) return false;
    using Fn = BOOL(WINAPI *)(LPSTR, LPDWORD);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(userenv, "GetAllUsersProfileDirectoryA")));
    char dir[MAX_PATH];
    DWORD n = MAX_PATH;
    bool ok = fn && fn(dir, &n);
    FreeLibrary(userenv);
    return ok;
}

} // namespace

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
    if (!resolves(named)) {
        // The account step creates it with this password: nothing to test.
        line("Password test", account + " does not exist yet: the install creates it with the password given");
        return 0;
    }
    // The group the install will go on with: the product group when it
    // exists, else the fallback group.
    std::string group = resolves(in.group) ? in.group : in.fallback_group;
    std::string password = value_of(props, "password");
    DWORD rc = varuzav_verify_user_password(testsvc_dir.c_str(), account.c_str(), group.c_str(), password.c_str());
    SecureZeroMemory(&password[0], password.size());
    if (rc == 0) {
        line("Password test", account + " started the test service and is in " + group);
        return 0;
    }
    char text[512];
    varuzav_get_error_string(text, sizeof text, rc);
    if (rc == ERROR_PATH_NOT_FOUND && !platform_has_profile_directory()) {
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
