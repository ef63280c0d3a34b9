// The state of a session and the removal of what a record names: shared
// by the steps' files, not part of the interface.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "record.h"
#include "steps.h"
#include "steps_removal.h"
#include "steps_support.h"

namespace zcsteps {

struct Session::State {
    Inputs in;
    Log log;
    HelperRun helper;
    RecordWriter record;
    std::vector<RecordLine> base;          // the record of the install this one goes over
    bool record_begun = false;
    std::string group;                     // the group the install goes on with
    std::string domain, user;              // the service account
    struct Undo {
        std::string what;
        std::function<DWORD()> run;
    };
    std::vector<Undo> undo;
    std::vector<int> stopped;              // service rows stopped for the copy

    // One line (the test hook's checkpoint first).
    void line(const std::string &name, const std::string &result);
    void on_undo(const std::string &what, std::function<DWORD()> run) { undo.push_back({what, std::move(run)}); }
    // A record line ahead of a change; false when it cannot be written.
    bool note(const std::string &kind, const std::vector<std::string> &fields);
    // The result of a record line that could not be written.
    Result record_failed() const;
    DWORD helper_run(Helper what) const { return helper ? helper(what) : run_helper_here(what); }
    // The group and the account from the inputs and the machine (a step run
    // alone in a new process has not seen the steps before it).
    void settle_group();
    bool settle_account(Result *failed);

    Result administrator();
    Result versions();
    Result disk_space();
    Result product_root();
    Result group_step();
    Result account();
    Result logon_right();
    Result password_test();
    Result access();
    Result services();
    bool start_service(const char *name, int row, Result *failed);
    Result doctor();
    Result identity();
};

Result failure(DWORD code, const std::string &why);
// A value of the product root as it was, recorded and put on the undo list
// before the change; false when the record line cannot be written.
bool keep_value(Session::State *s, const std::string &name);

} // namespace zcsteps
