// The removal of what an install record names, for the uninstall of a
// whole record (zcsetup --uninstall), the undo of one step and the
// uninstall's steps.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>
#include "record_rules.h"
#include "steps.h"

namespace zcsteps {

// The removal of what a record's lines name, newest first; every line is
// checked against what the steps can have made before anything is done.
// only: the lines to act on (all when unset); undo: a step's own changes
// put back (values an existing product root held) rather than the
// product removed.
class Removal {
public:
    Removal(std::string target, const std::vector<RecordLine> &lines, const char *indent, Log log,
            HelperRun helper, std::function<bool(const RecordLine &)> only = {}, bool undo = false);
    // Everything, newest first; false when something was left (listed).
    bool run();
    const std::vector<std::string> &left() const { return left_; }

private:
    bool allowed(const RecordLine &l) const;
    bool has(const char *kind, const std::string &value) const;
    void say(const std::string &name, const std::string &result);
    void trees();
    void doctor(const RecordLine &l);
    void service(const RecordLine &l);
    void principal(const RecordLine &l);
    void values();
    void key_access();
    void files();

    std::string target_, indent_, programs_, below_;
    Log log_;
    HelperRun helper_;
    bool undo_, partial_;
    std::vector<std::string> menus_, left_;
    std::vector<RecordLine> items_;          // newest first
    std::set<std::string> had_;              // the doctor's keys there before the product
};

} // namespace zcsteps
