// The install steps both installers run: the demo installer (zcsetup) in
// one process, the package's custom actions one step per process. Each
// step reports its lines through a callback, writes the install record
// (HKLM\Software\Orvent\ZelcorSetup\<target>, 32-bit view) ahead of every
// change it makes, and returns one result. What a step did is undone either
// in the same process (the session's undo list, newest first) or, in any
// later process, from the record alone (undo_step).
//
// The library is compiled against the plain declarations of varuzav.h:
// a module links it with varuzav (the import library, as zcsetup does) or
// with varuzav_core (statically, as a custom-action DLL must).
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "record_rules.h"

namespace zcsteps {

// ---- the steps -----------------------------------------------------------

enum class Step : int {
    // Checks before any change (they write nothing).
    Administrator,        // the process holds administrator rights
    Versions,             // the recorded version (a newer one refused), one product per machine, the old generation
    DiskSpace,            // free space on the target's volume for Inputs::payload_bytes
    // The install's changes, in this order.
    ProductRoot,          // the product root, ProductHome, HostData, InstallConfiguration, the start-menu
                          // folders, the version record, the per-user root
    Group,                // the product group (or its fallback); ZelcorGroupName
    Account,              // the service account (created when missing)
    LogonRight,           // the account's right to log on as a service
    PasswordTest,         // the account starts the test service with the password (changes nothing)
    Access,               // <target>\var, var\cache, samples and the product key: full control for the group
    Services,             // the product's services, registered and started
    Doctor,               // the doctor's class registration
    Identity,             // nt_init: the identity tables and the shared memory's backing file
    // The uninstall's steps, each over the record of the target.
    RemoveServices,       // the services the record names, stopped and removed
    RevertDoctor,         // the doctor's registration removed, an earlier one registered again
    FlushSharedMemory,    // the shared memory flushed, <target>\var removed
    RemovePrincipals,     // the logon right, the account and the group the install made
    RemoveProductKeys,    // the product root, the per-user root
};

// The step's name as the package's CustomActionData and logs spell it
// ("ProductRoot"); step_from_name accepts exactly these names.
const char *step_name(Step step);
bool step_from_name(const std::string &name, Step *out);
// The install's changes in the order both installers run them.
const std::vector<Step> &install_steps();
// The uninstall's steps in their order (services first, product keys last).
const std::vector<Step> &uninstall_steps();

// ---- inputs, lines, results ------------------------------------------------

struct Inputs {
    std::string target;                              // full path, no trailing separator
    std::string group = "zelcor";
    std::string fallback_group = "BUILTIN\\Administrators";
    std::string account;                             // DOMAIN\user ("." this machine); "": the running user
    std::string password;                            // held in memory only; wipe() overwrites it
    bool services = true;                            // false: no services, the account steps are skipped
    bool shortcuts = true;
    std::string start_menu_folder = "Zelcor";
    std::string admin_start_menu_folder = "Zelcor\\Administration";
    std::vector<std::string> components;             // chosen components ("Configuration doctor", ...)
    unsigned long long payload_bytes = 0;            // for DiskSpace

    ~Inputs() { wipe(); }
    Inputs() = default;
    Inputs(const Inputs &) = default;
    Inputs &operator=(const Inputs &) = default;
    void wipe();
    bool chosen(const char *component) const;       // ignoring letter case
};

// Inputs as a line of "name=value" fields separated by ';' (a ';', '=' or
// '\' inside a value is escaped with '\'): the shape of a package's
// CustomActionData. The password is written only when with_password is
// true (for a hidden, unlogged property). from_data refuses an unknown
// name or a malformed field (with *why, never holding the password).
std::string inputs_to_data(const Inputs &in, bool with_password);
bool inputs_from_data(const std::string &data, Inputs *out, std::string *why);

// One line of a step: its name and result ("Product group", "zelcor
// created"). A line never holds the password.
using Log = std::function<void(const std::string &name, const std::string &result)>;
// The line as zcsetup prints it: "name:" in a column of 28, then the result.
std::string format_line(const std::string &name, const std::string &result);

// How nt_init and the flush of the shared memory run: in a helper process
// (their caches must not be this process's). Unset: in this process (right
// for a fresh process that has not attached the shared memory).
enum class Helper { InitIdentity, FlushSharedMemory };
using HelperRun = std::function<DWORD(Helper)>;
// The helper's work itself (what the helper process calls): its exit code.
DWORD run_helper_here(Helper what);
// A helper that runs command_prefix followed by " --init-identity" or
// " --flush-shared-memory" in a new process and waits for it (60 s at most;
// a helper that takes longer is ended): its exit code, or the error that kept
// it from running. command_prefix is a quoted program and any arguments of
// its own.
HelperRun helper_process(const std::string &command_prefix);
// The flush and nt_init attach the shared memory in the process that runs
// them and keep it mapped: a process that removes <target>\var afterwards
// (an undo of Access, FlushSharedMemory) must run them through a helper
// process, never in itself.

struct Result {
    DWORD code = 0;              // 0, or the error that stopped the step
    std::string message;         // on failure: why ("the group zelcor cannot be created and ...")
    bool refused = false;        // a record someone but the administrators could write
    bool ok() const { return code == 0; }
};

// ---- running steps -----------------------------------------------------------

// A run of steps in one process: the record open for this install, and the
// undo list of what the steps did. zcsetup runs every step through one
// session; rollback() undoes newest first and prints each undo.
class Session {
public:
    Session(Inputs inputs, Log log, HelperRun helper = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The record: find_earlier() reads the complete record of the target
    // (an install over an earlier one; refused when someone but the
    // administrators could have written it); begin_record() writes a new one
    // in the state "installing" that carries the earlier lines first;
    // resume_record() continues the record an earlier process began.
    Result find_earlier();
    const std::vector<RecordLine> &earlier_lines() const;
    Result begin_record();
    Result resume_record();
    Result complete_record();          // the state "complete"
    // Puts the record back as it was before this session (the earlier
    // install's lines, or no record).
    void restore_record();
    bool went_over_earlier() const;
    // A record line ahead of a change (the session's record must be open).
    bool record(const std::string &kind, const std::vector<std::string> &fields);

    Result run(Step step);

    // The undo list: zcsetup's own changes (the copy, its shortcuts) join it.
    void on_undo(const std::string &what, std::function<DWORD()> run);
    bool has_undo() const;
    // Undoes newest first; each undo is reported through report(what, rc).
    void rollback(const std::function<void(const std::string &what, DWORD rc)> &report);

    // Services of the earlier install stopped for the copy (Services starts
    // them again when services are not chosen).
    void note_stopped(int row);
    const Inputs &inputs() const;
    Inputs &inputs();
    const std::string &group() const;             // the group the install goes on with
    struct State;

private:
    State *s_;
};

// One step alone in a new process: continues the target's record (begins
// it when there is none), runs the step, and closes the record (still
// "installing"). Nothing is undone on failure: the package's rollback
// action runs undo_step.
Result run_step(Step step, const Inputs &in, const Log &log, const HelperRun &helper = {});
// Undoes, from the target's record alone, exactly what step did there (a
// step that changed nothing has nothing to undo), and drops its lines from
// the record. Any process, in any order newest step first.
Result undo_step(Step step, const std::string &target, const Log &log, const HelperRun &helper = {});
// The state "complete" on the target's record (the package's last deferred
// action), and the removal of the record after the uninstall's steps.
Result complete_install(const std::string &target);
Result forget_install(const std::string &target);
// An uninstall step (RemoveServices ... RemoveProductKeys) over the record
// of a complete install.
Result uninstall_step(Step step, const std::string &target, const Log &log, const HelperRun &helper = {});

// A Win32 error as text ("Access is denied. (5)").
std::string error_text(DWORD code);

} // namespace zcsteps
