// The uninstall of an install, from its record, and the undo of an
// interrupted one. Every line of the record is checked against what this
// installer can have made before anything is done with it.
#include "install_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include "record.h"
#include "steps_removal.h"
#include "sample_data.h"
#include "setup_log.h"

namespace zcsetup {

namespace {

std::string trimmed(std::string t) {
    while (t.size() > 3 && (t.back() == '\\' || t.back() == '/')) t.pop_back();
    return t;
}


void print_left(const std::vector<std::string> &left) {
    say_out("The uninstall could not remove:\n");
    for (const std::string &l : left) say_out("  %s\n", l.c_str());
}

} // namespace

int undo_interrupted(const std::string &skip) {
    std::vector<FoundRecord> records;
    std::string why;
    if (!find_records(&records, &why)) {
        say_out("The install records cannot be read: %s.\n", why.c_str());
        return kExitRefused;
    }
    for (const FoundRecord &r : records)
        if (!r.trusted) {
            say_out("The install record HKEY_LOCAL_MACHINE\\%s\\%s is refused: %s; only administrators may "
                        "write a record this installer acts on.\n",
                        kRecordRoot, r.key.c_str(), r.why.c_str());
            return kExitRefused;
        }
    int rc = 0;
    for (const FoundRecord &r : records) {
        if (r.state == kStateComplete || same_path(r.target, skip)) continue;
        bool removing = r.state == kStateRemoving;
        say_out("An interrupted %s of %s was found; %s it first, newest change first:\n",
                    removing ? "uninstall" : "install", r.target.c_str(), removing ? "finishing" : "undoing");
        std::fflush(stdout);
        Removal removal(r.target, r.lines, "  ", print_step, self_helper());
        if (removal.run()) {
            delete_record(r.key);
            say_out("The interrupted %s of %s is %s.\n", removing ? "uninstall" : "install", r.target.c_str(),
                        removing ? "finished" : "undone");
        } else {
            print_left(removal.left());
            rc = 1;
        }
        std::fflush(stdout);
    }
    return rc;
}

int uninstall(const std::string &given) {
    std::string target = trimmed(given);
    if (int rc = undo_interrupted(target)) return rc;
    FoundRecord record;
    std::string why;
    if (!find_record(target, &record, &why)) {
        if (!why.empty()) say_out("The install records cannot be read: %s.\n", why.c_str());
        else say_out("%s holds no install of this installer (there is no record of one).\n", target.c_str());
        return why.empty() ? 1 : kExitRefused;
    }
    if (!record.trusted) {
        say_out("The install record of %s is refused: %s.\n", target.c_str(), record.why.c_str());
        return kExitRefused;
    }
    if (record.state == kStateInstalling)
        say_out("The install of %s was interrupted; undoing it, newest change first.\n", target.c_str());
    else if (record.state == kStateRemoving)
        say_out("The uninstall of %s was interrupted; going on with it.\n", target.c_str());
    mark_record(record.target, kStateRemoving);
    Removal removal(record.target, record.lines, "", print_step, self_helper());
    if (!removal.run()) {
        print_left(removal.left());
        delete_record(record.key);
        return 1;
    }
    delete_record(record.key);
    say_out("The uninstall is complete.\n");
    return 0;
}

} // namespace zcsetup
