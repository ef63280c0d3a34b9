// The unattended install and the uninstall: every step through the
// library's exports, each printed with its result. A failed step stops the
// install and undoes what this install did, newest first.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "answers.h"
#include "record.h"
#include "steps.h"
#include "varuzav.h"

namespace zcsetup {

class Installer {
public:
    Installer(std::string target, Answers answers);
    ~Installer();
    Installer(const Installer &) = delete;
    Installer &operator=(const Installer &) = delete;

    // The catalogue and shortcuts of the real payload, chosen by the
    // answers (before the pages are shown).
    void fill_catalogue();
    void add_shortcut_items(start_menu_handle *menu);

    // Steps before the copy: administrator, versions, disk space, staging
    // of the selected payload. False when the install must stop.
    bool before_copy(start_menu_handle *menu);
    const std::string &source() const { return staging_; }
    const std::string &target() const { return target_; }
    DWORD total_bytes() const { return total_; }
    // The copy's end (from the copy page): code 0 when all was copied.
    bool copied(int kind, const std::string &path, DWORD code);
    // The steps after the copy, up to nt_init.
    bool after_copy();
    // Called when the pages end: success writes the uninstall list; a
    // failure (or a cancel) undoes everything.
    int finish(bool ok);
    void fail(const std::string &why);
    bool failed() const { return failed_; }

private:
    void step(const std::string &name, const std::string &result);
    void on_undo(const std::string &what, std::function<DWORD()> run);
    void rollback();
    // One step of the library: false (the install stopped) when it fails.
    bool run(zcsteps::Step step);
    // A line of the record, written before the change it names; false (the
    // install stopped) when it cannot be written.
    bool record(const std::string &kind, const std::vector<std::string> &fields);
    bool protect_target();
    void stop_earlier_services();
    bool stage();
    bool account_ready();
    bool shortcut_step();
    bool uninstall_entry_step();

    std::string target_, bin_dir_, staging_root_, staging_;
    Answers answers_;
    DWORD total_ = 0;
    bool failed_ = false;
    bool target_created_ = false;
    std::vector<std::string> shortcuts_;     // labels chosen on the page
    zcsteps::Session session_;               // the steps, the record, the undo list
    std::vector<zcsteps::RecordLine> base_;  // the record of the install this one goes over
    int exit_code_ = 1;                      // of a failed install
    std::vector<std::string> copied_;        // files below the target
    std::vector<std::string> copied_dirs_;
};

// The exit code when a record is refused (someone but the administrators
// could have written it).
constexpr int kExitRefused = 4;

// The uninstall of an install in target, from its record: 0 when all went,
// 1 when something was left (listed), kExitRefused.
int uninstall(const std::string &target);
// Undoes every interrupted install or uninstall recorded on the machine
// (but that of skip): 0, 1 when something was left, kExitRefused.
int undo_interrupted(const std::string &skip);

} // namespace zcsetup
