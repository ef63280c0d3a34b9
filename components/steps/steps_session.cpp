// A session of steps: its record, its undo list, and the steps run alone
// in a new process and undone from the record.
#include <cstdio>
#include "steps_internal.h"
#include "steps_logic.h"

namespace zcsteps {

Result failure(DWORD code, const std::string &why) {
    Result r;
    r.code = code ? code : ERROR_INSTALL_FAILURE;
    r.message = why;
    return r;
}

void Session::State::line(const std::string &name, const std::string &result) {
    checkpoint();
    if (log) log(name, result);
}

bool Session::State::note(const std::string &kind, const std::vector<std::string> &fields) {
    return record.add(kind, fields);
}

Result Session::State::record_failed() const {
    DWORD e = GetLastError();
    return failure(e, "the install record cannot be written: " + error_text(e));
}

void Session::State::settle_group() {
    if (!group.empty()) return;
    // What the group step wrote; before it, the group it would choose.
    char written[257] = "";
    if (ntregy_get_param(VZ_PARAM_ZELCOR_GROUP_NAME, sizeof written - 1, written, nullptr) == ERROR_SUCCESS &&
        written[0]) {
        written[sizeof written - 1] = '\0';
        group = written;
    } else {
        group = resolves(in.group) ? in.group : in.fallback_group;
    }
}

bool Session::State::settle_account(Result *failed) {
    if (!user.empty()) return true;
    std::string account = in.account;
    if (account.empty()) {
        char name[257];
        DWORD n = sizeof name;
        if (!GetUserNameA(name, &n)) {
            DWORD e = GetLastError();
            *failed = failure(e, "the user running the install cannot be named: " + error_text(e));
            return false;
        }
        account = std::string(".\\") + name;
    }
    if (!split_account(account, &domain, &user)) {
        *failed = failure(ERROR_INVALID_PARAMETER, "the service account " + account + " is not DOMAIN\\user");
        return false;
    }
    return true;
}

DWORD run_helper_here(Helper what) {
    if (what == Helper::FlushSharedMemory) {
        phash_flush_global_tables();
        return 0;
    }
    nt_init();
    shmem_area_t *area = nullptr;
    if (!shmem_create_area(0, 1, &area) || !area) return 1;
    int cursor = 0, tables = 0;
    void *addr = nullptr;
    DWORD size = 0;
    while (shmem_walk_subarea_info(area, &cursor, &addr, &size)) ++tables;
    shmem_commit_area(area);
    shmem_free_area(area);
    return tables > 0 ? 0 : 2;
}

HelperRun helper_process(const std::string &command_prefix) {
    return [command_prefix](Helper what) -> DWORD {
        std::string cmd = command_prefix + (what == Helper::InitIdentity ? " --init-identity" : " --flush-shared-memory");
        Ran how;
        return run_and_wait(nullptr, cmd, 0, nullptr, &how);
    };
}

// ---- the session --------------------------------------------------------------

Session::Session(Inputs inputs, Log log, HelperRun helper) : s_(new State) {
    s_->in = std::move(inputs);
    s_->log = std::move(log);
    s_->helper = std::move(helper);
    while (s_->in.target.size() > 3 && (s_->in.target.back() == '\\' || s_->in.target.back() == '/'))
        s_->in.target.pop_back();
}

Session::~Session() {
    s_->in.wipe();
    delete s_;
}

const Inputs &Session::inputs() const { return s_->in; }
Inputs &Session::inputs() { return s_->in; }
const std::string &Session::group() const { return s_->group; }
void Session::note_stopped(int row) { s_->stopped.push_back(row); }
bool Session::went_over_earlier() const { return !s_->base.empty(); }

bool Session::record(const std::string &kind, const std::vector<std::string> &fields) {
    return s_->note(kind, fields);
}

void Session::on_undo(const std::string &what, std::function<DWORD()> run) { s_->on_undo(what, std::move(run)); }
bool Session::has_undo() const { return !s_->undo.empty(); }

void Session::rollback(const std::function<void(const std::string &, DWORD)> &report) {
    for (auto it = s_->undo.rbegin(); it != s_->undo.rend(); ++it) {
        DWORD rc = 0;
        try {
            rc = it->run();
        } catch (...) {
            rc = ERROR_NOT_ENOUGH_MEMORY;
        }
        if (report) report(it->what, rc);
    }
    s_->undo.clear();
}

Result Session::find_earlier() {
    // A complete record of this target (an earlier install) is carried
    // over; one that someone else could have written is refused.
    FoundRecord earlier;
    std::string why;
    if (find_record(s_->in.target, &earlier, &why)) {
        if (!earlier.trusted) {
            Result r = failure(ERROR_ACCESS_DENIED, "the install record of " + s_->in.target + " is refused: " + earlier.why);
            r.refused = true;
            return r;
        }
        s_->base = earlier.lines;
        s_->line("Earlier install", "recorded; this install goes over it");
    }
    return Result();
}

const std::vector<RecordLine> &Session::earlier_lines() const { return s_->base; }

Result Session::begin_record() {
    std::string why;
    if (!s_->record.begin(s_->in.target, s_->base, &why)) return failure(GetLastError(), why);
    s_->record_begun = true;
    return Result();
}

Result Session::resume_record() {
    FoundRecord found;
    std::string why;
    if (!find_record(s_->in.target, &found, &why)) {
        if (!why.empty()) return failure(ERROR_INSTALL_FAILURE, "the install records cannot be read: " + why);
        if (!s_->record.begin(s_->in.target, {}, &why)) return failure(GetLastError(), why);
        return Result();
    }
    if (!found.trusted) {
        Result r = failure(ERROR_ACCESS_DENIED, "the install record of " + s_->in.target + " is refused: " + found.why);
        r.refused = true;
        return r;
    }
    if (found.state != kStateInstalling && !mark_record(s_->in.target, kStateInstalling))
        return failure(GetLastError(), "the install record of " + s_->in.target + " cannot be marked");
    if (!s_->record.resume(s_->in.target, &why)) return failure(ERROR_INSTALL_FAILURE, why);
    // A finished install gone over again (a repair, an upgrade): the state
    // it had, for the undo of the steps that follow.
    if (found.state != kStateInstalling && !s_->note("was", {found.state})) return s_->record_failed();
    return Result();
}

Result Session::complete_record() {
    if (!s_->record.set_state(kStateComplete)) {
        DWORD e = GetLastError();
        return failure(e, "the install record cannot be completed: " + error_text(e));
    }
    return Result();
}

void Session::restore_record() {
    if (!s_->record_begun || !s_->record.open()) return;
    std::string why;
    if (s_->base.empty()) {
        s_->record.close();
        delete_record(record_key_name(s_->in.target));
    } else if (!s_->record.begin(s_->in.target, s_->base, &why) || !s_->record.set_state(kStateComplete)) {
        s_->line("", "the record of the earlier install could not be put back: " + why);
    }
}

Result Session::run(Step step) {
    // The step's lines in the record begin with its name, so that its undo
    // finds them in any later process.
    bool changes = step != Step::Administrator && step != Step::Versions && step != Step::DiskSpace &&
                   step != Step::PasswordTest;
    if (changes && s_->record.open() && !s_->note("step", {step_name(step)})) return s_->record_failed();
    try {
        switch (step) {
        case Step::Administrator: return s_->administrator();
        case Step::Versions: return s_->versions();
        case Step::DiskSpace: return s_->disk_space();
        case Step::ProductRoot: return s_->product_root();
        case Step::Group: return s_->group_step();
        case Step::Account: return s_->account();
        case Step::LogonRight: return s_->logon_right();
        case Step::PasswordTest: return s_->password_test();
        case Step::Access: return s_->access();
        case Step::Services: return s_->services();
        case Step::Doctor: return s_->doctor();
        case Step::Identity: return s_->identity();
        default: break;
        }
    } catch (const std::bad_alloc &) {
        return failure(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    }
    return failure(ERROR_INVALID_FUNCTION, std::string("the step ") + step_name(step) + " is not an install step");
}

// ---- one step per process ---------------------------------------------------------

Result run_step(Step step, const Inputs &in, const Log &log, const HelperRun &helper) {
    try {
        Session session(in, log, helper);
        bool checks = step == Step::Administrator || step == Step::Versions || step == Step::DiskSpace ||
                      step == Step::PasswordTest;
        if (!checks) {
            Result r = session.resume_record();
            if (!r.ok()) return r;
        }
        return session.run(step);
    } catch (const std::bad_alloc &) {
        return failure(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    }
}

namespace {

// The kinds of record line each uninstall step acts on.
bool uninstall_kind(Step step, const std::string &kind) {
    switch (step) {
    case Step::RemoveServices: return kind == "service";
    case Step::RevertDoctor: return kind == "doctor" || kind == "doctor-had" || kind == "doctor-previous";
    case Step::FlushSharedMemory: return kind == "tree";
    case Step::RemovePrincipals: return kind == "right" || kind == "account" || kind == "group" || kind == "kept";
    case Step::RemoveProductKeys: return kind == "root" || kind == "userroot";
    default: return false;
    }
}

bool trusted_record(const std::string &target, FoundRecord *found, Result *failed) {
    std::string why;
    if (!find_record(target, found, &why)) {
        if (why.empty()) return false;
        *failed = failure(ERROR_INSTALL_FAILURE, "the install records cannot be read: " + why);
        return false;
    }
    if (!found->trusted) {
        *failed = failure(ERROR_ACCESS_DENIED, "the install record of " + target + " is refused: " + found->why);
        failed->refused = true;
        return false;
    }
    return true;
}

} // namespace

Result undo_step(Step step, const std::string &target, const Log &log, const HelperRun &helper) {
    try {
        FoundRecord found;
        Result failed;
        if (!trusted_record(target, &found, &failed)) return failed;      // no record: nothing was done
        // The step's lines: after its last "step" line, up to the next one.
        size_t first = found.lines.size(), end = found.lines.size();
        for (size_t i = found.lines.size(); i-- > 0;)
            if (found.lines[i].kind == "step" && found.lines[i].field(0) == step_name(step)) {
                first = i;
                break;
            }
        for (size_t i = first + 1; i < found.lines.size(); ++i)
            if (found.lines[i].kind == "step") {
                end = i;
                break;
            }
        if (first == found.lines.size()) return Result();                 // the step never ran
        std::vector<RecordLine> own(found.lines.begin() + static_cast<long>(first) + 1,
                                    found.lines.begin() + static_cast<long>(end));
        Removal removal(found.target, own, "", log, helper, {}, true);
        if (!removal.run()) {
            std::string what;
            for (const std::string &l : removal.left()) what += (what.empty() ? "" : "; ") + l;
            return failure(ERROR_INSTALL_FAILURE, std::string("the undo of ") + step_name(step) + " left " + what);
        }
        std::vector<std::string> names(found.names.begin() + static_cast<long>(first),
                                       found.names.begin() + static_cast<long>(end));
        // Once every step of this install is undone, the record is as it was:
        // none, or the earlier install's in the state it had.
        std::vector<RecordLine> rest(found.lines.begin(), found.lines.begin() + static_cast<long>(first));
        rest.insert(rest.end(), found.lines.begin() + static_cast<long>(end), found.lines.end());
        if (end == found.lines.size() && !rest.empty() && rest.back().kind == "was" &&
            (rest.back().field(0) == kStateComplete || rest.back().field(0) == kStateRemoving)) {
            names.push_back(found.names[first - 1]);
            rest.pop_back();
            if (!erase_lines(found.target, names) || !mark_record(found.target, found.lines[first - 1].field(0).c_str()))
                return failure(ERROR_INSTALL_FAILURE, "the install record of " + target + " cannot be put back");
            return Result();
        }
        if (rest.empty()) {
            delete_record(found.key);
            return Result();
        }
        if (!erase_lines(found.target, names))
            return failure(ERROR_INSTALL_FAILURE, "the install record of " + target + " cannot be trimmed");
        return Result();
    } catch (const std::bad_alloc &) {
        return failure(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    }
}

Result uninstall_step(Step step, const std::string &target, const Log &log, const HelperRun &helper) {
    try {
        if (!uninstall_kind(step, "service") && !uninstall_kind(step, "doctor") && !uninstall_kind(step, "tree") &&
            !uninstall_kind(step, "right") && !uninstall_kind(step, "root"))
            return failure(ERROR_INVALID_FUNCTION, std::string("the step ") + step_name(step) + " is not an uninstall step");
        FoundRecord found;
        Result failed;
        if (!trusted_record(target, &found, &failed)) return failed;
        if (found.state != kStateRemoving) mark_record(found.target, kStateRemoving);
        Removal removal(found.target, found.lines, "", log, helper,
                        [step](const RecordLine &l) { return uninstall_kind(step, l.kind); });
        if (!removal.run()) {
            std::string what;
            for (const std::string &l : removal.left()) what += (what.empty() ? "" : "; ") + l;
            return failure(ERROR_INSTALL_FAILURE, "the uninstall could not remove: " + what);
        }
        return Result();
    } catch (const std::bad_alloc &) {
        return failure(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
    }
}

Result complete_install(const std::string &target) {
    FoundRecord found;
    Result failed;
    if (!trusted_record(target, &found, &failed))
        return failed.ok() ? failure(ERROR_FILE_NOT_FOUND, "there is no install record of " + target) : failed;
    if (!mark_record(found.target, kStateComplete)) {
        DWORD e = GetLastError();
        return failure(e, "the install record cannot be completed: " + error_text(e));
    }
    return Result();
}

Result forget_install(const std::string &target) {
    FoundRecord found;
    Result failed;
    if (!trusted_record(target, &found, &failed)) return failed;
    delete_record(found.key);
    return Result();
}

} // namespace zcsteps
