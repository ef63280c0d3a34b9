// The package's deferred steps through the library of install steps: each
// action runs one step in its own process, writing the install record ahead
// of every change; its rollback action undoes, from that record alone,
// exactly what the step did.
#include "step_runner.h"
#include "helper.h"
#include "install_inputs.h"
#include "machine_state.h"
#include "steps.h"

namespace zcmsica {

namespace {

// The package's action names and the library's steps.
struct Named {
    const char *action;
    zcsteps::Step step;
};
const Named kNamed[] = {
    {"Registry", zcsteps::Step::ProductRoot},          {"Group", zcsteps::Step::Group},
    {"Account", zcsteps::Step::Account},               {"Right", zcsteps::Step::LogonRight},
    {"Access", zcsteps::Step::Access},                 {"Services", zcsteps::Step::Services},
    {"Doctor", zcsteps::Step::Doctor},                 {"Identity", zcsteps::Step::Identity},
    {"RemoveServices", zcsteps::Step::RemoveServices}, {"RevertDoctor", zcsteps::Step::RevertDoctor},
    {"FlushShmem", zcsteps::Step::FlushSharedMemory},
};

bool step_of(const std::string &action, zcsteps::Step *out) {
    for (const Named &n : kNamed)
        if (action == n.action) {
            *out = n.step;
            return true;
        }
    return false;
}

// The inputs of the library's steps from the checked properties; the
// password only for the steps that need it.
bool steps_inputs(const ActionData &data, zcsteps::Inputs *out, std::string *why) {
    InstallInputs in;
    if (!inputs_from(data, &in, why)) return false;
    out->target = in.target;
    out->group = in.group;
    out->fallback_group = in.fallback_group;
    out->account = in.account;
    out->password = value_of(data, "password");
    out->services = in.services;
    out->shortcuts = in.shortcuts != "none";
    out->components = {"Zelcor programs", "Configuration doctor", "Sample data"};
    return true;
}

// nt_init and the flush run in a helper process of their own (this DLL
// under rundll32): the shared memory stays mapped in the process that
// attaches it.
const zcsteps::HelperRun kHelper = [](zcsteps::Helper what) {
    std::string why;
    return run_helper(what == zcsteps::Helper::InitIdentity ? "ZcHelperIdentity" : "ZcHelperFlush", &why);
};

DWORD result_of(const zcsteps::Result &r, std::string *why) {
    if (r.ok()) return 0;
    *why = r.message.empty() ? zcsteps::error_text(r.code) : r.message;
    return r.code;
}

// A major upgrade's removal of the earlier version: its services are only
// stopped (the version that replaces it starts them again with its own
// programs), the shared memory only flushed.
void stop_services(const std::string &target, const LineSink &line) {
    struct Row {
        int row;
        const char *name, *program;
    } rows[] = {{0, "Brkd", "bin\\brkd_server.exe"}, {1, "VoziRov", "bin\\vozirov.exe"},
                {4, "zccredmgr", "bin\\zccredmgr.exe"}};
    for (const Row &r : rows) {
        std::string image;
        if (!service_image(r.name, &image) || !service_is_ours(image, target, r.program, false)) continue;
        line(std::string("Service ") + r.name, stop_service(r.row) == 0
                                                   ? "stopped (kept for the version that replaces this one)"
                                                   : "does not stop");
    }
}

} // namespace

bool step_needs_password(const std::string &step) {
    return step == "Account" || step == "Services";
}

DWORD run_step(const std::string &step, const ActionData &data, const LineSink &line, std::string *why) {
    zcsteps::Inputs in;
    if (!steps_inputs(data, &in, why)) return ERROR_INVALID_PARAMETER;
    zcsteps::Log log = line;
    bool upgrading = !value_of(data, "upgrading").empty();
    if (step == "RemoveServices" && upgrading) {
        stop_services(in.target, line);
        return 0;
    }
    if (step == "FlushShmem" && upgrading) {
        std::string text;
        DWORD code = run_helper("ZcHelperFlush", &text);
        line("Shared memory", code == 0 ? "flushed" : "not flushed: " + text);
        return 0;
    }
    if (step == "RemoveKeys") {
        DWORD rc = result_of(zcsteps::uninstall_step(zcsteps::Step::RemovePrincipals, in.target, log, kHelper), why);
        if (rc == 0) rc = result_of(zcsteps::uninstall_step(zcsteps::Step::RemoveProductKeys, in.target, log, kHelper), why);
        if (rc == 0) rc = result_of(zcsteps::forget_install(in.target), why);
        return rc;
    }
    if (step == "RemoveUserKey") {
        line("Per-user product key", remove_user_product_key());
        return 0;
    }
    zcsteps::Step s;
    if (!step_of(step, &s)) {
        *why = "unknown step " + step;
        return ERROR_INVALID_PARAMETER;
    }
    bool uninstall = s == zcsteps::Step::RemoveServices || s == zcsteps::Step::RevertDoctor ||
                     s == zcsteps::Step::FlushSharedMemory;
    DWORD rc = result_of(uninstall ? zcsteps::uninstall_step(s, in.target, log, kHelper)
                                   : zcsteps::run_step(s, in, log, kHelper),
                         why);
    // The last step closes the record: the install is complete.
    if (rc == 0 && s == zcsteps::Step::Identity) rc = result_of(zcsteps::complete_install(in.target), why);
    return rc;
}

DWORD undo_step(const std::string &step, const ActionData &data, const LineSink &line, std::string *why) {
    zcsteps::Inputs in;
    if (!steps_inputs(data, &in, why)) return ERROR_INVALID_PARAMETER;
    zcsteps::Step s;
    if (!step_of(step, &s)) {
        *why = "unknown step " + step;
        return ERROR_INVALID_PARAMETER;
    }
    zcsteps::Log log = [&line, &step](const std::string &name, const std::string &result) {
        line("Undo " + step, name.empty() ? result : name + ": " + result);
    };
    DWORD rc = result_of(zcsteps::undo_step(s, in.target, log, kHelper), why);
    // The first step's undo ends the rollback: no record of this install is left.
    if (rc == 0 && s == zcsteps::Step::ProductRoot) zcsteps::forget_install(in.target);
    line("Undo " + step, rc == 0 ? "done" : "not done: " + *why);
    return rc;
}

DWORD check_launch(const ActionData &props, const LineSink &line, std::string *why) {
    zcsteps::Inputs in;
    if (!steps_inputs(props, &in, why)) return ERROR_INVALID_PARAMETER;
    for (zcsteps::Step s : {zcsteps::Step::Administrator, zcsteps::Step::Versions}) {
        DWORD rc = result_of(zcsteps::run_step(s, in, line), why);
        if (rc != 0) return rc;
    }
    line("Target", in.target);
    return 0;
}

} // namespace zcmsica
