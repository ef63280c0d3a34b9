// The exported custom actions. Immediate ones read the public properties,
// check them and schedule the deferred steps with their data; deferred ones
// (as the system) run one step each; rollback ones undo exactly what their
// step did. No exception leaves an export: each body is guarded.
#include <windows.h>
#include <cstring>
#include <exception>
#include <string>
#include "action_data.h"
#include "session.h"
#include "step_runner.h"
#include "testsvc_binary.h"

namespace zcmsica {

namespace {

// The public properties the package takes, with the data names they go by.
struct Public {
    const char *property, *name;
};
const Public kPublic[] = {
    {"INSTALLDIR", "target"},     {"ZCGROUP", "group"},         {"ZCFALLBACKGROUP", "fallback_group"},
    {"ZCACCOUNT", "account"},     {"ZCSERVICES", "services"},   {"ZCSHORTCUTS", "shortcuts"},
    {"LogonUser", "logon_user"},  {"ZCTESTFAILSTEP", "fail"},
};

bool read_public(MSIHANDLE h, ActionData *props) {
    for (const Public &p : kPublic) {
        std::string v;
        if (!get_property(h, p.property, &v)) return false;
        (*props)[p.name] = v;
    }
    return true;
}

LineSink sink(MSIHANDLE h) {
    return [h](const std::string &name, const std::string &result) { log_line(h, name, result); };
}

// The guarded body of an export: the installer sees a failure, never an
// exception.
template <typename Body>
UINT guarded(MSIHANDLE h, const char *action, Body body) noexcept {
    try {
        return body();
    } catch (const std::exception &e) {
        return fail(h, std::string(action) + " stopped: " + e.what());
    } catch (...) {
        return fail(h, std::string(action) + " stopped by an unexpected error");
    }
}

UINT check_launch_action(MSIHANDLE h) {
    ActionData props;
    if (!read_public(h, &props)) return fail(h, "the install's properties cannot be read");
    std::string why;
    if (check_launch(props, sink(h), &why) != 0) return fail(h, why);
    return ERROR_SUCCESS;
}

UINT password_test_action(MSIHANDLE h) {
    ActionData props;
    if (!read_public(h, &props)) return fail(h, "the install's properties cannot be read");
    std::string password;
    if (!get_property(h, "ZCPASSWORD", &password)) return fail(h, "the property ZCPASSWORD cannot be read");
    props["password"] = password;
    wipe(&password);
    std::string why;
    DWORD rc;
    {
        TestServiceCopy copy;
        rc = copy.extract(h, &why);
        if (rc == 0) rc = test_password(props, copy.dir(), sink(h), &why);
    }
    wipe(&props["password"]);
    if (rc != 0) return fail(h, why);
    return ERROR_SUCCESS;
}

// Gives each deferred step of the list, and its rollback action, its data.
UINT schedule(MSIHANDLE h, const char *const *steps, size_t count, bool with_undo) {
    ActionData props;
    if (!read_public(h, &props)) return fail(h, "the install's properties cannot be read");
    std::string password;
    if (!get_property(h, "ZCPASSWORD", &password)) return fail(h, "the property ZCPASSWORD cannot be read");
    std::string fail_at = props["fail"];
    props.erase("fail");
    // The uninstall of an earlier version by a major upgrade keeps the
    // configuration for the version that replaces it.
    std::string upgrading;
    if (!get_property(h, "UPGRADINGPRODUCTCODE", &upgrading)) upgrading.clear();
    UINT rc = ERROR_SUCCESS;
    for (size_t i = 0; i < count && rc == ERROR_SUCCESS; ++i) {
        std::string step = steps[i];
        ActionData data = props;
        data["step"] = step;
        data["upgrading"] = upgrading;
        if (with_undo) rc = set_property(h, ("ZcUndo" + step).c_str(), encode_action_data(data));
        if (fail_at == step) data["fail"] = step;
        if (step_needs_password(step)) data["password"] = password;
        std::string text = encode_action_data(data);
        if (rc == ERROR_SUCCESS) rc = set_property(h, ("Zc" + step).c_str(), text);
        wipe(&text);
        wipe(&data["password"]);
    }
    wipe(&password);
    if (rc != ERROR_SUCCESS) return fail(h, "the install's steps cannot be scheduled (" + std::to_string(rc) + ")");
    log_line(h, "Scheduled", std::to_string(count) + " steps");
    return ERROR_SUCCESS;
}

// The password and the data of the steps that carry it, dropped from the
// session once those steps are in the install script.
UINT forget_secrets(MSIHANDLE h) {
    UINT rc = set_property(h, "ZCPASSWORD", "");
    for (const char *step : kInstallSteps)
        if (rc == ERROR_SUCCESS && step_needs_password(step)) rc = set_property(h, (std::string("Zc") + step).c_str(), "");
    if (rc != ERROR_SUCCESS) return fail(h, "the password cannot be dropped from the session (" + std::to_string(rc) + ")");
    return ERROR_SUCCESS;
}

UINT deferred(MSIHANDLE h, const char *step, bool undo) {
    std::string text;
    if (!get_property(h, "CustomActionData", &text)) return fail(h, std::string("the data of ") + step + " cannot be read");
    ActionData data;
    bool ok = decode_action_data(text, &data);
    wipe(&text);
    // An installer that keeps the running action's data as a property of
    // the session may list it later: dropped where the session allows it
    // (Windows refuses a deferred action's change and never lists it).
    if (step_needs_password(step)) MsiSetPropertyA(h, "CustomActionData", "");
    if (!ok || value_of(data, "step") != step) {
        if (undo) return ERROR_SUCCESS;          // nothing was scheduled: nothing to undo
        return fail(h, std::string("the data of ") + step + " is not the step's");
    }
    std::string why;
    DWORD rc = undo ? undo_step(step, data, sink(h), &why) : run_step(step, data, sink(h), &why);
    wipe(&data["password"]);
    if (rc != 0) {
        // A rollback goes on with the other undos: it says what it could not do.
        if (undo) {
            log_line(h, std::string("Undo ") + step, "left undone: " + why);
            return ERROR_SUCCESS;
        }
        return fail(h, why);
    }
    if (!undo && value_of(data, "fail") == step)
        return fail(h, std::string("the step ") + step + " was told to fail (ZCTESTFAILSTEP)");
    return ERROR_SUCCESS;
}

} // namespace

} // namespace zcmsica

using namespace zcmsica;

extern "C" {

UINT __stdcall ZcCheckLaunch(MSIHANDLE h) {
    return guarded(h, "ZcCheckLaunch", [&] { return check_launch_action(h); });
}
UINT __stdcall ZcPasswordTest(MSIHANDLE h) {
    return guarded(h, "ZcPasswordTest", [&] { return password_test_action(h); });
}
UINT __stdcall ZcScheduleInstall(MSIHANDLE h) {
    return guarded(h, "ZcScheduleInstall", [&] {
        return schedule(h, kInstallSteps, sizeof kInstallSteps / sizeof *kInstallSteps, true);
    });
}
UINT __stdcall ZcForgetSecrets(MSIHANDLE h) {
    return guarded(h, "ZcForgetSecrets", [&] { return forget_secrets(h); });
}
UINT __stdcall ZcScheduleUninstall(MSIHANDLE h) {
    return guarded(h, "ZcScheduleUninstall", [&] {
        return schedule(h, kUninstallSteps, sizeof kUninstallSteps / sizeof *kUninstallSteps, false);
    });
}

#define ZC_STEP(S)                                                                              \
    UINT __stdcall Zc##S(MSIHANDLE h) {                                                          \
        return guarded(h, "Zc" #S, [&] { return deferred(h, #S, false); });                     \
    }
#define ZC_UNDOABLE_STEP(S)                                                                     \
    ZC_STEP(S)                                                                                  \
    UINT __stdcall ZcUndo##S(MSIHANDLE h) {                                                      \
        return guarded(h, "ZcUndo" #S, [&] { return deferred(h, #S, true); });                   \
    }
ZC_UNDOABLE_STEP(Registry)
ZC_UNDOABLE_STEP(Group)
ZC_UNDOABLE_STEP(Account)
ZC_UNDOABLE_STEP(Right)
ZC_UNDOABLE_STEP(Access)
ZC_UNDOABLE_STEP(Services)
ZC_UNDOABLE_STEP(Doctor)
ZC_UNDOABLE_STEP(Identity)
ZC_STEP(RemoveServices)
ZC_STEP(RevertDoctor)
ZC_STEP(FlushShmem)
ZC_STEP(RemoveKeys)
ZC_STEP(RemoveUserKey)

} // extern "C"
