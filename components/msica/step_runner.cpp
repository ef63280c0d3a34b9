// The install's steps as the package runs them, one per deferred action,
// each through the library's exports with the demo installer's lines. What
// was there before a step is in its data (describe_before, at scheduling
// time), so its undo, in another process, removes only what it made.
#include "step_runner.h"
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "helper.h"
#include "install_inputs.h"
#include "machine_state.h"
#include "varuzav.h"

namespace zcmsica {

namespace {

const char *const kSavedValues[] = {"ProductHome",       "HostData",         "InstallConfiguration",
                                    "StartMenuFolder",   "AdminStartMenuFolder", "ZelcorMajorVersion",
                                    "ZelcorGroupName"};
const char kStartMenuFolder[] = "Zelcor";
const char kAdminStartMenuFolder[] = "Zelcor\\Administration";

// The program services and the driver of the product's service table.
struct ServiceRow {
    int row;
    const char *name;
    const char *program;      // below the target, or the driver file
    bool driver;
};
const ServiceRow kRows[] = {
    {0, "Brkd", "bin\\brkd_server.exe", false},
    {1, "VoziRov", "bin\\vozirov.exe", false},
    {2, "Lyfs", "\\SystemRoot\\system32\\drivers\\lyfs40.sys", true},
    {3, "Lyfs", "\\SystemRoot\\system32\\drivers\\lyfs50.sys", true},
    {4, "zccredmgr", "bin\\zccredmgr.exe", false},
};
std::vector<const ServiceRow *> install_rows() {
    int driver = nt_osinfo() == 0x200 ? 2 : 3;
    return {&kRows[0], &kRows[1], &kRows[driver], &kRows[4]};
}

bool yes(const ActionData &d, const char *name) { return value_of(d, name) == "1"; }

struct Context {
    InstallInputs in;
    std::string domain, user;      // of the service account
    const ActionData *data;
    const LineSink *line;
    std::string *why;
    DWORD failed(const std::string &text, DWORD code) {
        *why = text;
        return code ? code : ERROR_INSTALL_FAILURE;
    }
};

bool context(const ActionData &data, const LineSink &line, std::string *why, Context *c) {
    c->data = &data;
    c->line = &line;
    c->why = why;
    if (!inputs_from(data, &c->in, why)) return false;
    size_t slash = c->in.account.find('\\');
    c->domain = c->in.account.substr(0, slash);
    c->user = c->in.account.substr(slash + 1);
    return true;
}

// The group the install goes on with: the product group when it resolves
// (now), else the fallback group.
std::string effective_group(const InstallInputs &in) {
    return resolves(in.group) ? in.group : in.fallback_group;
}

// ---- the steps ----------------------------------------------------------------

DWORD registry_step(Context &c) {
    for (const char *name : {"ProductHome", "HostData"}) {
        int index = std::string(name) == "ProductHome" ? VZ_PARAM_PRODUCT_HOME : VZ_PARAM_HOST_DATA;
        LONG rc = ntregy_set_param(index, c.in.target.c_str(), nullptr);
        (*c.line)(name, rc == 0 ? c.in.target : "not written: " + error_text(rc));
        if (rc != 0) return c.failed(std::string("the parameter ") + name + " cannot be written: " + error_text(rc), rc);
    }
    LONG rc = varuzav_set_install_config(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    DWORD config = 0;
    if (rc == 0) ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof config, &config, nullptr);
    char hexed[16];
    std::snprintf(hexed, sizeof hexed, "0x%03lX", static_cast<unsigned long>(config));
    (*c.line)("InstallConfiguration", rc == 0 ? hexed : "not written: " + error_text(rc));
    if (rc != 0) return c.failed("the installation configuration cannot be written: " + error_text(rc), rc);
    const char *folders[] = {kStartMenuFolder, kAdminStartMenuFolder};
    const char *names[] = {"StartMenuFolder", "AdminStartMenuFolder"};
    for (int i = 0; i < 2; ++i) {
        rc = varuzav_set_rgy_param(i + 1, folders[i]);
        (*c.line)(names[i], rc == 0 ? folders[i] : "not written: " + error_text(rc));
        if (rc != 0) return c.failed(std::string("the parameter ") + names[i] + " cannot be written: " + error_text(rc), rc);
    }
    rc = varuzav_save_major_version();
    (*c.line)("Version record", rc == 0 ? kProductVersion : "not written: " + error_text(rc));
    if (rc != 0) return c.failed("the version cannot be recorded: " + error_text(rc), rc);
    return 0;
}

DWORD undo_registry(Context &c) {
    if (!yes(*c.data, "root_existed")) {
        LONG rc = ntregy_del_zelcor_tree(nullptr);
        if (rc == ERROR_FILE_NOT_FOUND) rc = 0;
        (*c.line)("Undo Registry", rc == 0 ? "the product key tree removed" : "the product key tree: " + error_text(rc));
        return rc == 0 ? 0 : c.failed("the product key tree cannot be removed: " + error_text(rc), rc);
    }
    DWORD worst = 0;
    for (const char *name : kSavedValues) {
        DWORD rc = restore_product_value(name, value_of(*c.data, (std::string("was.") + name).c_str()));
        if (rc != 0) worst = rc;
    }
    (*c.line)("Undo Registry", worst == 0 ? "the earlier parameters put back" : "not all put back: " + error_text(worst));
    return worst == 0 ? 0 : c.failed("the earlier parameters cannot be put back: " + error_text(worst), worst);
}

DWORD group_step(Context &c) {
    std::string group = c.in.group;
    std::string used;
    if (resolves(group)) {
        (*c.line)("Product group", group + " exists");
        used = group;
    } else {
        size_t slash = group.find('\\');
        std::string domain = slash == std::string::npos ? "." : group.substr(0, slash);
        std::string name = slash == std::string::npos ? group : group.substr(slash + 1);
        DWORD rc = varuzav_add_group(domain.c_str(), name.c_str());
        if (rc == 0 && resolves(group)) {
            (*c.line)("Product group", group + " created");
            used = group;
        } else {
            std::string what = "creating " + group + ": the platform answered " + answer(rc);
            if (rc == 0) what += ", yet the group does not exist afterwards";
            (*c.line)("Product group", what);
            if (!resolves(c.in.fallback_group))
                return c.failed("the group " + group + " cannot be created and the fallback group " +
                                    c.in.fallback_group + " does not exist",
                                ERROR_NO_SUCH_GROUP);
            used = c.in.fallback_group;
            (*c.line)("Product group", "going on with the group " + used);
        }
    }
    LONG rc = ntregy_set_param(VZ_PARAM_ZELCOR_GROUP_NAME, used.c_str(), nullptr);
    if (rc != 0) return c.failed("the product group's name cannot be written: " + error_text(rc), rc);
    (*c.line)("ZelcorGroupName", used);
    return 0;
}

DWORD undo_group(Context &c) {
    // Only a group this install made goes: one that did not resolve before
    // and was made with the product group's name.
    if (yes(*c.data, "group_existed") || !resolves(c.in.group)) {
        (*c.line)("Undo Group", "nothing made here");
        return 0;
    }
    size_t slash = c.in.group.find('\\');
    std::string domain = slash == std::string::npos ? "." : c.in.group.substr(0, slash);
    std::string name = slash == std::string::npos ? c.in.group : c.in.group.substr(slash + 1);
    DWORD rc = varuzav_remove_group(domain.c_str(), name.c_str());
    (*c.line)("Undo Group", "remove the group " + c.in.group + ": " + answer(rc));
    return rc == 0 ? 0 : c.failed("the group " + c.in.group + " cannot be removed: " + error_text(rc), rc);
}

DWORD account_step(Context &c) {
    int status = 0;
    if (varuzav_does_user_exist(c.domain.c_str(), c.user.c_str(), &status)) {
        (*c.line)("Service account", c.in.account + " exists");
        return 0;
    }
    std::string password = value_of(*c.data, "password");
    int existed = 0;
    DWORD rc = varuzav_add_user(c.domain.c_str(), c.user.c_str(), password.c_str(), &existed);
    wipe_text(&password);
    std::string lookup = status ? "the platform's lookup answered " + answer(static_cast<DWORD>(status)) + "; " : "";
    if (rc == 0 && !existed) {
        (*c.line)("Service account", c.in.account + " created (" + lookup + "creating it answered 0)");
        return 0;
    }
    (*c.line)("Service account", c.in.account + ": " + lookup + "creating it answered " + answer(rc));
    std::string named = c.domain == "." ? c.user : c.in.account;
    if (!resolves(named))
        return c.failed("the service account " + c.in.account + " does not exist and cannot be created", rc);
    (*c.line)("Service account", "going on with the existing account " + c.in.account);
    return 0;
}

DWORD undo_account(Context &c) {
    std::string named = c.domain == "." ? c.user : c.in.account;
    if (yes(*c.data, "account_existed") || !resolves(named)) {
        (*c.line)("Undo Account", "nothing made here");
        return 0;
    }
    DWORD rc = varuzav_remove_user(c.domain.c_str(), c.user.c_str());
    (*c.line)("Undo Account", "remove the account " + c.in.account + ": " + answer(rc));
    return rc == 0 ? 0 : c.failed("the account " + c.in.account + " cannot be removed: " + error_text(rc), rc);
}

DWORD right_step(Context &c) {
    int status = 0;
    if (varuzav_has_logon_svc_right(c.domain.c_str(), c.user.c_str(), &status)) {
        (*c.line)("Logon as a service", c.in.account + " holds it");
        return 0;
    }
    DWORD rc = varuzav_grant_logon_svc_right(c.domain.c_str(), c.user.c_str());
    if (rc != 0) {
        (*c.line)("Logon as a service", "granting it answered " + answer(rc));
        return c.failed("the right to log on as a service cannot be granted to " + c.in.account + ": " + error_text(rc),
                        rc);
    }
    int again = 0;
    int held = varuzav_has_logon_svc_right(c.domain.c_str(), c.user.c_str(), &again);
    (*c.line)("Logon as a service", held ? "granted to " + c.in.account
                                         : "granted (the platform answered 0); asked again, it reports the right "
                                           "not held: " + answer(static_cast<DWORD>(again)));
    return 0;
}

DWORD undo_right(Context &c) {
    // A right the account held before stays, and so does any right of an
    // account the install did not make (a built-in one included).
    if (yes(*c.data, "right_held") || yes(*c.data, "account_existed")) {
        (*c.line)("Undo Right", "nothing made here");
        return 0;
    }
    DWORD rc = varuzav_remove_logon_svc_right(c.domain.c_str(), c.user.c_str());
    (*c.line)("Undo Right", "take back the logon right of " + c.in.account + ": " + answer(rc));
    return 0;
}

DWORD access_step(Context &c) {
    std::string group = effective_group(c.in);
    std::string var = c.in.target + "\\var";
    for (const std::string &d : {var, var + "\\cache"})
        if (!CreateDirectoryA(d.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            DWORD rc = GetLastError();
            return c.failed("the folder " + d + " cannot be created: " + error_text(rc), rc);
        }
    for (const std::string &f : {var, c.in.target + "\\samples"}) {
        if (!is_dir(f)) continue;
        DWORD rc = varuzav_group_access(f.c_str(), group.c_str());
        (*c.line)("Access on " + f.substr(c.in.target.size() + 1), rc == 0 ? "full control for " + group : answer(rc));
        if (rc != 0) return c.failed("the group " + group + " cannot be given access to " + f + ": " + error_text(rc), rc);
    }
    DWORD rc = varuzav_rgy_group_access(HKEY_LOCAL_MACHINE, product_path().c_str(), group.c_str());
    (*c.line)("Access on the product key", rc == 0 ? "full control for " + group : answer(rc));
    if (rc != 0) return c.failed("the group " + group + " cannot be given access to the product key: " + error_text(rc), rc);
    return 0;
}

DWORD undo_access(Context &c) {
    std::string var = c.in.target + "\\var";
    if (!yes(*c.data, "var_existed") && is_dir(var)) {
        int left = remove_below(var, c.in.target);
        (*c.line)("Undo Access", left ? "remove " + var + ": " + std::to_string(left) + " entries left" : "removed " + var);
    }
    std::string sd = value_of(*c.data, "key_sd");
    if (!sd.empty()) {
        DWORD rc = restore_product_key_dacl(sd);
        (*c.line)("Undo Access", rc == 0 ? "the product key's access list put back" : "the key's access list: " + answer(rc));
    }
    return 0;
}

DWORD start_and_wait(Context &c, const ServiceRow *r) {
    DWORD rc = start_service(r->name);
    int st = 0;
    if (rc == 0 && !varuzav_wait_service(r->row, 1, 30000, &st)) rc = st ? static_cast<DWORD>(st) : ERROR_SERVICE_REQUEST_TIMEOUT;
    if (rc == 0) return 0;
    (*c.line)(std::string("Service ") + r->name, "installed; it does not start: " + error_text(rc));
    return c.failed(std::string("the service ") + r->name + " does not start: " + error_text(rc), rc);
}

DWORD services_step(Context &c) {
    std::string password = value_of(*c.data, "password");
    DWORD result = 0;
    for (const ServiceRow *r : install_rows()) {
        std::string name = std::string("Service ") + r->name;
        if (r->driver) {
            std::string file = driver_file(r->program);
            if (file.empty() || !exists(file)) {
                (*c.line)(name, "not registered: its driver file " + (file.empty() ? std::string(r->program) : file) +
                                    " is not on this machine");
                continue;
            }
        } else if (!exists(c.in.target + "\\" + r->program)) {
            (*c.line)(name, "not registered: its program " + c.in.target + "\\" + r->program + " is not there");
            result = c.failed(std::string("the program of the service ") + r->name + " is missing from the payload",
                              ERROR_FILE_NOT_FOUND);
            break;
        }
        char before[260] = "";
        int status = 0;
        if (varuzav_query_svc_acct(r->row, before, sizeof before, &status)) {
            std::string image;
            bool ours = service_image(r->name, &image) && service_is_ours(image, c.in.target, r->program, r->driver);
            if (!ours) {
                (*c.line)(name, "exists already (runs " + image + " as " + std::string(before) + "); left as it is");
                continue;
            }
            if (!r->driver && (result = start_and_wait(c, r)) != 0) break;
            (*c.line)(name, "present" + std::string(r->driver ? "" : " and running") + ", runs as " + before + " (" +
                                image + ")");
            continue;
        }
        const char *acct = r->row == 0 ? c.in.account.c_str() : nullptr;
        const char *pw = r->row == 0 ? password.c_str() : nullptr;
        status = 0;
        if (!varuzav_install_service(r->row, c.in.target.c_str(), acct, pw, &status)) {
            (*c.line)(name, "not installed: " + error_text(static_cast<DWORD>(status)));
            result = c.failed(std::string("the service ") + r->name + " cannot be installed: " +
                                  error_text(static_cast<DWORD>(status)),
                              static_cast<DWORD>(status));
            break;
        }
        char now[260] = "";
        varuzav_query_svc_acct(r->row, now, sizeof now, &status);
        std::string runs = now[0] ? ", runs as " + std::string(now) : "";
        if (r->driver) {
            (*c.line)(name, "installed" + runs);
            continue;
        }
        if ((result = start_and_wait(c, r)) != 0) break;
        (*c.line)(name, "installed and running" + runs + " (" + c.in.target + "\\" + r->program + ")");
    }
    wipe_text(&password);
    return result;
}

// Removes a service of the table when it runs this target's program (or
// the table's driver file): the others are left. keep: stopped, not removed.
void remove_service(Context &c, const ServiceRow *r, bool keep, const char *label) {
    std::string name = std::string(label) + r->name;
    std::string image;
    if (!service_image(r->name, &image)) {
        (*c.line)(name, "already gone");
        return;
    }
    if (!service_is_ours(image, c.in.target, r->program, r->driver)) {
        (*c.line)(name, "runs " + image + ", not this installation's; left alone");
        return;
    }
    int st = 0;
    varuzav_stop_service(r->row, &st);
    varuzav_wait_service(r->row, 0, 30000, &st);
    if (keep) {
        (*c.line)(name, "stopped (kept for the version that replaces this one)");
        return;
    }
    bool removed = varuzav_remove_service(r->row, &st) != 0;
    (*c.line)(name, removed ? "stopped and removed" : "not removed: " + error_text(static_cast<DWORD>(st)));
}

DWORD undo_services(Context &c) {
    for (const ServiceRow *r : install_rows())
        if (!yes(*c.data, (std::string("had.") + std::to_string(r->row)).c_str())) remove_service(c, r, false, "Undo Service ");
    return 0;
}

DWORD doctor_step(Context &c) {
    std::string dir = c.in.target + "\\";
    if (varuzav_update_zcdoc(kProductVersion, dir.c_str())) {
        (*c.line)("Doctor registration", dir + "zcdoc.dll as version " + kProductVersion);
    } else {
        (*c.line)("Doctor registration", "not written: a newer version is registered, or the registry refused");
    }
    return 0;
}

DWORD remove_doctor(Context &c, const char *label) {
    std::string had = value_of(*c.data, "doctor_had");
    std::string text = remove_doctor_registration(c.in.target + "\\zcdoc.dll", had);
    (*c.line)(label, text);
    return 0;
}

DWORD identity_step(Context &c) {
    std::string why;
    DWORD code = run_helper("ZcHelperIdentity", &why);
    if (code != 0) {
        (*c.line)("Identity tables", "nt_init in a helper process: " + why);
        return c.failed("the identity tables were not made (" + why + ")", code);
    }
    std::string file = find_first(c.in.target + "\\var\\cache\\ZCshmemV3*");
    if (file.empty()) {
        (*c.line)("Identity tables", "nt_init made no shared-memory backing file");
        return c.failed("the identity tables were not made (no file " + c.in.target + "\\var\\cache\\ZCshmemV3)",
                        ERROR_INSTALL_FAILURE);
    }
    (*c.line)("Identity tables", "made by nt_init; the machine's shared memory is backed by var\\cache\\" + file);
    return 0;
}

DWORD flush_step(Context &c) {
    std::string why;
    DWORD code = run_helper("ZcHelperFlush", &why);
    (*c.line)("Shared memory", code == 0 ? "flushed" : "not flushed: " + why);
    return 0;
}

DWORD undo_identity(Context &c) {
    // The identity tables live in the shared memory's files below var\,
    // which the access step's undo removes; the tables are flushed first.
    return flush_step(c);
}

DWORD remove_data(Context &c) {
    std::string var = c.in.target + "\\var";
    if (is_dir(var)) {
        int left = remove_below(var, c.in.target);
        (*c.line)("Data folder", left ? var + ": " + std::to_string(left) + " entries could not be removed"
                                      : var + " removed");
    }
    return 0;
}

DWORD remove_keys(Context &c) {
    LONG rc = ntregy_del_zelcor_tree(nullptr);
    if (rc == ERROR_FILE_NOT_FOUND) rc = 0;
    (*c.line)("Product keys", rc == 0 ? "removed" : "not removed: " + error_text(rc));
    if (rc != 0) return c.failed("the product keys cannot be removed: " + error_text(rc), rc);
    remove_empty_vendor_keys();
    return 0;
}

} // namespace

bool step_needs_password(const std::string &step) {
    return step == "Account" || step == "Services";
}

void describe_before(const std::string &step, ActionData *data) {
    InstallInputs in;
    std::string why;
    bool have = inputs_from(*data, &in, &why);
    ActionData &d = *data;
    if (step == "Registry") {
        bool existed = product_key_exists();
        d["root_existed"] = existed ? "1" : "0";
        if (existed)
            for (const char *name : kSavedValues) d[std::string("was.") + name] = saved_product_value(name);
    } else if (step == "Group" && have) {
        d["group_existed"] = resolves(in.group) ? "1" : "0";
    } else if ((step == "Account" || step == "Right") && have) {
        size_t slash = in.account.find('\\');
        std::string domain = in.account.substr(0, slash), user = in.account.substr(slash + 1);
        int status = 0;
        d["account_existed"] = varuzav_does_user_exist(domain.c_str(), user.c_str(), &status) ? "1" : "0";
        if (step == "Right") d["right_held"] = varuzav_has_logon_svc_right(domain.c_str(), user.c_str(), &status) ? "1" : "0";
    } else if (step == "Access" && have) {
        d["var_existed"] = is_dir(in.target + "\\var") ? "1" : "0";
        if (product_key_exists()) d["key_sd"] = product_key_dacl();
    } else if (step == "Services") {
        for (const ServiceRow *r : install_rows()) {
            std::string image;
            d[std::string("had.") + std::to_string(r->row)] = service_image(r->name, &image) ? "1" : "0";
        }
    } else if (step == "Doctor") {
        d["doctor_had"] = doctor_keys_present();
    }
}

DWORD run_step(const std::string &step, const ActionData &data, const LineSink &line, std::string *why) {
    Context c;
    if (!context(data, line, why, &c)) return ERROR_INVALID_PARAMETER;
    bool upgrading = !value_of(data, "upgrading").empty();
    if (step == "Registry") return registry_step(c);
    if (step == "Group") return group_step(c);
    if (step == "Account") return account_step(c);
    if (step == "Right") return right_step(c);
    if (step == "Access") return access_step(c);
    if (step == "Services") return services_step(c);
    if (step == "Doctor") return doctor_step(c);
    if (step == "Identity") return identity_step(c);
    if (step == "RemoveServices") {
        for (const ServiceRow *r : install_rows()) remove_service(c, r, upgrading, "Service ");
        return 0;
    }
    if (step == "RevertDoctor") return remove_doctor(c, "Doctor registration");
    if (step == "FlushShmem") {
        flush_step(c);
        return upgrading ? 0 : remove_data(c);
    }
    if (step == "RemoveKeys") return remove_keys(c);
    return c.failed("unknown step " + step, ERROR_INVALID_PARAMETER);
}

DWORD undo_step(const std::string &step, const ActionData &data, const LineSink &line, std::string *why) {
    Context c;
    if (!context(data, line, why, &c)) return ERROR_INVALID_PARAMETER;
    if (step == "Registry") return undo_registry(c);
    if (step == "Group") return undo_group(c);
    if (step == "Account") return undo_account(c);
    if (step == "Right") return undo_right(c);
    if (step == "Access") return undo_access(c);
    if (step == "Services") return undo_services(c);
    if (step == "Doctor") {
        if (value_of(data, "doctor_had").find("CLSID") != std::string::npos) {
            line("Undo Doctor", "the registration that was there before is kept");
            return 0;
        }
        return remove_doctor(c, "Undo Doctor");
    }
    if (step == "Identity") return undo_identity(c);
    return c.failed("unknown step " + step, ERROR_INVALID_PARAMETER);
}

} // namespace zcmsica
