// The unattended install: its pages' hooks, the steps before the copy,
// the undo list and the end of the install.
#include "install_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include "admin_acl.h"
#include "sample_data.h"
#include "setup_log.h"

namespace zcsetup {

// ---------------------------------------------------------------------------

namespace {

zcsteps::Inputs inputs_of(const std::string &target, const Answers &a) {
    zcsteps::Inputs in;
    in.target = target;
    while (in.target.size() > 3 && (in.target.back() == '\\' || in.target.back() == '/')) in.target.pop_back();
    in.group = a.group;
    in.fallback_group = a.fallback_group;
    in.account = a.account;
    in.services = a.services;
    in.start_menu_folder = a.start_menu_folder;
    in.admin_start_menu_folder = a.admin_start_menu_folder;
    return in;
}

} // namespace

Installer::Installer(std::string target, Answers answers)
    : target_(std::move(target)), bin_dir_(exe_dir()), answers_(std::move(answers)),
      session_(inputs_of(target_, answers_), print_step, self_helper()) {
    while (target_.size() > 3 && (target_.back() == '\\' || target_.back() == '/')) target_.pop_back();
}

Installer::~Installer() {
    answers_.wipe_password();
    if (!staging_root_.empty()) remove_tree(staging_root_);
}

void Installer::step(const std::string &name, const std::string &result) {
    checkpoint();
    print_step(name, result);
}

void Installer::fail(const std::string &why) {
    if (failed_) return;
    failed_ = true;
    say_out("The install stops: %s\n", why.c_str());
    std::fflush(stdout);
    rollback();
    // The record goes back to what it was before this install: the earlier
    // install's lines, or nothing.
    session_.restore_record();
}

void Installer::on_undo(const std::string &what, std::function<DWORD()> run) {
    session_.on_undo(what, std::move(run));
}

void Installer::rollback() {
    if (!session_.has_undo()) {
        say_out("Nothing was changed.\n");
        return;
    }
    say_out("Undoing what this install did:\n");
    session_.rollback([](const std::string &what, DWORD rc) {
        say_out("  %s: %s\n", what.c_str(), rc == 0 ? "done" : error_text(rc).c_str());
    });
    std::fflush(stdout);
}

bool Installer::run(zcsteps::Step step) {
    zcsteps::Result r = session_.run(step);
    if (r.ok()) return true;
    if (r.refused) exit_code_ = kExitRefused;
    fail(r.message);
    return false;
}

bool Installer::record(const std::string &kind, const std::vector<std::string> &fields) {
    if (session_.record(kind, fields)) return true;
    DWORD e = GetLastError();
    fail("the install record cannot be written: " + error_text(e));
    return false;
}

void Installer::fill_catalogue() {
    varuzav_comp_server_config(0);
    for (const PayloadComponent &c : kPayloadComponents) {
        DWORD size = 0;
        for (const char *f : c.files) {
            std::string p = bin_dir_ + f;
            if (p.back() == '\\') {
                p.pop_back();
                DWORD s = varuzav_sizedir_recurse(p.c_str());
                if (s != VARUZAV_SIZEDIR_FAILED) size += s;
            } else {
                WIN32_FILE_ATTRIBUTE_DATA a;
                if (GetFileAttributesExA(p.c_str(), GetFileExInfoStandard, &a)) size += a.nFileSizeLow;
            }
        }
        if (c.files.empty()) size = 8000;        // the sample data written at staging
        varuzav_comp_add_component(c.name, c.archive, 0, 0, std::to_string(size).c_str());
        bool chosen = answers_.all_components || contains_name(answers_.components, c.name);
        varuzav_comp_select(c.name, chosen ? 1 : 0);
    }
}

void Installer::add_shortcut_items(start_menu_handle *menu) {
    if (!menu) return;
    for (const Shortcut &s : kShortcuts) {
        bool chosen = answers_.all_shortcuts || contains_name(answers_.shortcuts, s.label);
        std::string detail = std::string(s.program) + (*s.arguments ? std::string(" ") + s.arguments : "");
        varuzav_sma_add_item(menu, s.label, detail.c_str(), chosen ? 1 : 0, s.kind, s.component);
    }
}

bool Installer::stage() {
    char tmp[MAX_PATH];
    DWORD n = GetTempPathA(sizeof tmp, tmp);
    if (n == 0 || n >= sizeof tmp) {
        fail("there is no temporary folder for the payload");
        return false;
    }
    // The payload folders of installs that were killed (their process is
    // gone) go first.
    {
        WIN32_FIND_DATAA fd;
        FindHandle find;
        find.h = FindFirstFileA((std::string(tmp) + "zcsetup-payload-*").c_str(), &fd);
        if (find.h != INVALID_HANDLE_VALUE) {
            do {
                char *end = nullptr;
                unsigned long pid = std::strtoul(fd.cFileName + 16, &end, 10);
                if (!end || *end || pid == GetCurrentProcessId()) continue;
                Handle other;
                other.h = OpenProcess(SYNCHRONIZE, FALSE, pid);
                if (!other.h && GetLastError() == ERROR_INVALID_PARAMETER)
                    remove_tree(std::string(tmp) + fd.cFileName);
            } while (FindNextFileA(find.h, &fd));
        }
    }
    char name[MAX_PATH + 32];
    std::snprintf(name, sizeof name, "%szcsetup-payload-%lu", tmp, GetCurrentProcessId());
    staging_root_ = name;
    remove_tree(staging_root_);
    staging_ = staging_root_ + "\\payload";
    if (!CreateDirectoryA(staging_root_.c_str(), nullptr) || !CreateDirectoryA(staging_.c_str(), nullptr)) {
        fail("cannot create the payload folder " + staging_);
        return false;
    }
    std::string names;
    for (const PayloadComponent &c : kPayloadComponents) {
        if (!varuzav_comp_is_selected(c.name)) continue;
        names += std::string(names.empty() ? "" : ", ") + c.name;
        for (const char *f : c.files) {
            std::string rel = f;
            bool ok;
            if (rel.back() == '\\') {
                rel.pop_back();
                ok = copy_tree(bin_dir_ + rel, staging_ + "\\" + rel);
            } else {
                ok = CopyFileA((bin_dir_ + rel).c_str(), (staging_ + "\\" + rel).c_str(), FALSE) != 0;
            }
            if (!ok) {
                fail("the payload file " + bin_dir_ + rel + " cannot be read: " + error_text(GetLastError()));
                return false;
            }
        }
        if (c.files.empty()) {
            std::string s = staging_ + "\\samples";
            CreateDirectoryA(s.c_str(), nullptr);
            CreateDirectoryA((s + "\\config").c_str(), nullptr);
            bool ok = write_file(s + "\\readme.txt", "Sample data of the Zelcor installation.\r\n") &&
                      write_file(s + "\\hello.zc", std::string(2000, 'z')) &&
                      write_file(s + "\\config\\default.cfg", "# the default configuration\r\nlevel = 1\r\n");
            if (!ok) {
                fail("the sample data cannot be written: " + error_text(GetLastError()));
                return false;
            }
        }
    }
    if (!varuzav_comp_is_selected("Zelcor programs")) {
        fail("the component \"Zelcor programs\" is needed (the answers leave it out)");
        return false;
    }
    copied_.clear();
    copied_dirs_.clear();
    list_tree(staging_, "", &copied_, &copied_dirs_);
    total_ = varuzav_sizedir_recurse(staging_.c_str());
    if (total_ == VARUZAV_SIZEDIR_FAILED) {
        fail("the size of the payload in " + staging_ + " cannot be read");
        return false;
    }
    step("Components", names);
    return true;
}

bool Installer::before_copy(start_menu_handle *menu) {
    if (!run(zcsteps::Step::Administrator)) return false;

    // An install or uninstall that was interrupted is undone first; a record
    // someone else could have written stops the install.
    int undone = undo_interrupted("");
    if (undone == kExitRefused) {
        exit_code_ = kExitRefused;
        fail("an install record is not the administrators' alone");
        return false;
    }
    if (undone != 0) {
        fail("an interrupted install could not be undone completely");
        return false;
    }
    if (!run(zcsteps::Step::Versions)) return false;

    shortcuts_.clear();
    char label[260];
    if (menu)
        for (int got = varuzav_sma_first_selected_item(menu, label); got;
             got = varuzav_sma_next_selected_item(menu, label))
            shortcuts_.push_back(label);

    if (!stage()) return false;

    session_.inputs().payload_bytes = total_;
    if (!run(zcsteps::Step::DiskSpace)) return false;

    // The record, before the first change: a complete record of this target
    // (an earlier install) is carried over; a file of any kind found in the
    // target is not a record.
    zcsteps::Result earlier = session_.find_earlier();
    if (!earlier.ok()) {
        if (earlier.refused) exit_code_ = kExitRefused;
        fail(earlier.message);
        return false;
    }
    base_ = session_.earlier_lines();
    if (!base_.empty()) stop_earlier_services();
    zcsteps::Result begun = session_.begin_record();
    if (!begun.ok()) {
        fail(begun.message);
        return false;
    }

    target_created_ = !exists(target_);
    if (target_created_) {
        // The target and the folders above it that do not exist yet.
        std::vector<std::string> made;
        std::string p = target_;
        while (!exists(p) && p.size() > 3 && p.find('\\') != std::string::npos) {
            made.push_back(p);
            p = p.substr(0, p.find_last_of('\\'));
        }
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            if (!record(*it == target_ ? "target" : "parent", {*it == target_ ? std::string("created") : *it}))
                return false;
            Descriptor sd(kTargetSddl);
            SECURITY_ATTRIBUTES sa = {sizeof sa, sd.get(), FALSE};
            if (!CreateDirectoryA(it->c_str(), *it == target_ && sd.get() ? &sa : nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                DWORD e = GetLastError();
                std::vector<std::string> done(made.rbegin(), it);
                for (auto d = done.rbegin(); d != done.rend(); ++d) RemoveDirectoryA(d->c_str());
                step("Target folder", "cannot be created: " + *it + ": " + error_text(e));
                fail("the target folder " + target_ + " cannot be created (" + *it + ": " + error_text(e) + ")");
                return false;
            }
        }
        std::string t = target_;
        std::vector<std::string> above(made.begin() + 1, made.end());
        on_undo("remove " + target_, [t, above] {
            remove_tree(t, parent_final_path(t));
            for (const std::string &d : above) delete_entry(d, parent_final_path(d));
            return exists(t) ? static_cast<DWORD>(ERROR_DIR_NOT_EMPTY) : DWORD{0};
        });
        step("Target folder", target_ + " created (SYSTEM and Administrators full control, Users read and execute)");
    } else {
        if (!is_dir(target_)) {
            step("Target folder", target_ + " is not a folder");
            fail("the target " + target_ + " exists and is not a folder");
            return false;
        }
        if (!protect_target()) return false;
        // The files an earlier install put here stay (the copy may have
        // replaced them): only what this install added goes.
        std::set<std::string> earlier_entries;
        for (const RecordLine &l : base_)
            if (l.kind == "file" || l.kind == "dir") earlier_entries.insert(l.kind + "\t" + l.field(0));
        std::vector<std::string> files, dirs;
        for (const std::string &f : copied_)
            if (!earlier_entries.count("file\t" + f)) files.push_back(f);
        for (const std::string &d : copied_dirs_)
            if (!earlier_entries.count("dir\t" + d)) dirs.push_back(d);
        std::string t = target_;
        on_undo("remove the copied files from " + target_, [t, files, dirs] {
            DWORD first = 0;
            std::string below = final_path(t);
            for (const std::string &f : files) {
                DWORD rc = delete_entry(t + "\\" + f, below);
                if (rc != 0 && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND && !first) first = rc;
            }
            for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) delete_entry(t + "\\" + *it, below);
            return first;
        });
    }
    // What the copy makes, recorded before it starts.
    for (const std::string &d : copied_dirs_)
        if (!record("dir", {d})) return false;
    for (const std::string &f : copied_)
        if (!record("file", {f})) return false;
    return true;
}

bool Installer::copied(int kind, const std::string &path, DWORD code) {
    if (code != 0) {
        std::string what = (kind == 0 ? "creating the folder " : "copying ") + path;
        step("Copy", "stopped: " + what + ": " + error_text(code));
        fail("the files cannot be copied into " + target_ + " (" + what + ": " + error_text(code) + ")");
        return false;
    }
    step("Copy", std::to_string(copied_.size()) + " files, " + size_text(total_, 0) + " into " + target_);
    return true;
}

bool Installer::after_copy() {
    struct Wipe {
        Answers &a;
        zcsteps::Inputs &in;
        ~Wipe() {
            a.wipe_password();
            in.wipe();
        }
    } wipe{answers_, session_.inputs()};
    // The components the steps register (the doctor's bit, its class).
    session_.inputs().components.clear();
    for (const PayloadComponent &c : kPayloadComponents)
        if (varuzav_comp_is_selected(c.name)) session_.inputs().components.push_back(c.name);
    // Without the services no account runs them: their account, its right
    // and the password test are left alone.
    using zcsteps::Step;
    bool service_account = answers_.services;
    if (!service_account) step("Service account", "not needed (services = no): the account, its logon right and "
                                                  "the password test are left alone");
    return run(Step::ProductRoot) && run(Step::Group) &&
           (!service_account || (account_ready() && run(Step::Account) && run(Step::LogonRight) &&
                                 run(Step::PasswordTest))) &&
           run(Step::Access) && run(Step::Services) && shortcut_step() && run(Step::Doctor) && run(Step::Identity) &&
           uninstall_entry_step();
}

// The service account's password, from the answers or one line on standard
// input, handed to the steps.
bool Installer::account_ready() {
    if (!answers_.has_password) {
        std::string account = answers_.account;
        if (account.empty()) {
            char name[257];
            DWORD n = sizeof name;
            if (!GetUserNameA(name, &n)) {
                fail("the user running the install cannot be named: " + error_text(GetLastError()));
                return false;
            }
            account = std::string(".\\") + name;
        }
        if (!read_password(&answers_.password)) {
            step("Service account", account);
            fail("no password for the service account " + account +
                 ": give password= in the answers file or one line on standard input");
            return false;
        }
        answers_.has_password = true;
    }
    session_.inputs().password = answers_.password;
    answers_.wipe_password();
    return true;
}

// An existing target: reset to the protected access list when it lets
// anyone but the administrators write.
bool Installer::protect_target() {
    Handle t;
    t.h = CreateFileA(target_.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (t.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(t.h, &info)) {
        DWORD e = GetLastError();
        step("Target folder", target_ + " exists; its access list cannot be read: " + error_text(e));
        fail("the access list of the target " + target_ + " cannot be checked: " + error_text(e));
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        step("Target folder", target_ + " is a link");
        fail("the target " + target_ + " is a link; give the folder itself");
        return false;
    }
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetKernelObjectSecurity(t.h, what, nullptr, 0, &size);
    std::vector<BYTE> sd(size ? size : 1);
    std::string who;
    if (size && size <= 65536 && GetKernelObjectSecurity(t.h, what, sd.data(), size, &size) &&
        only_admins_write(sd.data(), kFileWriteRights, &who)) {
        step("Target folder", target_ + " exists; only administrators can change it");
        return true;
    }
    if (who.empty()) who = "its access list cannot be read";
    Descriptor fresh(kTargetSddl);
    if (!fresh.get() || (!SetKernelObjectSecurity(t.h, what, fresh.get()) &&
                         !SetKernelObjectSecurity(t.h, DACL_SECURITY_INFORMATION, fresh.get()))) {
        DWORD e = GetLastError();
        step("Target folder", target_ + " exists; " + who + "; it cannot be reset: " + error_text(e));
        fail("the access list of the target " + target_ + " cannot be reset: " + error_text(e));
        return false;
    }
    step("Target folder", target_ + " exists; " + who +
                              ": reset (SYSTEM and Administrators full control, Users read and execute)");
    return true;
}

// The services of the install this one goes over run its programs: they
// are stopped for the copy (and started again by the services step, or by
// the undo of a failed install).
void Installer::stop_earlier_services() {
    for (const ServiceRow &r : kServiceRows) {
        if (r.driver) continue;
        std::string image;
        bool gone = false;
        if (!service_image(r.name, &image, &gone) || !image_path_is(image, target_, r.program)) continue;
        int st = 0;
        if (varuzav_wait_service(r.row, 0, 0, &st)) continue;          // not running
        varuzav_stop_service(r.row, &st);
        bool stopped = varuzav_wait_service(r.row, 0, 30000, &st) != 0;
        step(std::string("Service ") + r.name, stopped ? "stopped for the copy" : "does not stop: " + error_text(static_cast<DWORD>(st)));
        const char *name = r.name;
        int row = r.row;
        session_.note_stopped(row);
        on_undo(std::string("start the service ") + name + " again", [name, row] {
            Service manager, service;
            manager.h = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
            if (manager.h) service.h = OpenServiceA(manager.h, name, SERVICE_START);
            if (service.h && StartServiceA(service.h, 0, nullptr)) {
                int w = 0;
                varuzav_wait_service(row, 1, 30000, &w);
                return DWORD{0};
            }
            DWORD e = GetLastError();
            return e == ERROR_SERVICE_ALREADY_RUNNING ? DWORD{0} : e;
        });
    }
}

int Installer::finish(bool ok) {
    if (ok && !failed_) {
        zcsteps::Result done = session_.complete_record();
        if (!done.ok()) {
            fail(done.message);
            return 1;
        }
        say_out("The install is complete: %s (remove it with zcsetup --uninstall %s).\n", target_.c_str(),
                    target_.c_str());
        return 0;
    }
    if (!failed_) fail("the install was cancelled");
    return exit_code_;
}

} // namespace zcsetup
