// The unattended install: its pages' hooks, the steps before the copy,
// the undo list and the end of the install.
#include "install_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "sample_data.h"

namespace zcsetup {

// ---------------------------------------------------------------------------

Installer::Installer(std::string target, Answers answers)
    : target_(std::move(target)), bin_dir_(exe_dir()), answers_(std::move(answers)) {
    while (target_.size() > 3 && (target_.back() == '\\' || target_.back() == '/')) target_.pop_back();
}

Installer::~Installer() {
    answers_.wipe_password();
    if (!staging_root_.empty()) remove_tree(staging_root_);
}

void Installer::step(const std::string &name, const std::string &result) { print_step(name, result); }

void Installer::fail(const std::string &why) {
    if (failed_) return;
    failed_ = true;
    std::printf("The install stops: %s\n", why.c_str());
    std::fflush(stdout);
    rollback();
}

void Installer::on_undo(const std::string &what, std::function<DWORD()> run) {
    undo_.push_back({what, std::move(run)});
}

void Installer::rollback() {
    if (undo_.empty()) {
        std::printf("Nothing was changed.\n");
        return;
    }
    std::printf("Undoing what this install did:\n");
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
        DWORD rc = 0;
        try {
            rc = it->run();
        } catch (...) {
            rc = ERROR_NOT_ENOUGH_MEMORY;
        }
        std::printf("  %s: %s\n", it->what.c_str(), rc == 0 ? "done" : error_text(rc).c_str());
    }
    undo_.clear();
    std::fflush(stdout);
}

void Installer::record(const std::string &kind, const std::string &value) {
    manifest_.push_back(kind + "\t" + value);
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
    if (!varuzav_is_administrator()) {
        step("Administrator", "no");
        fail("the install needs an administrator");
        return false;
    }
    step("Administrator", "yes");

    char recorded[64] = "";
    if (ntregy_get_value(HKEY_LOCAL_MACHINE, product_path().c_str(), "ZelcorMajorVersion",
                         reinterpret_cast<BYTE *>(recorded), sizeof recorded - 1, nullptr) != ERROR_SUCCESS)
        recorded[0] = '\0';
    recorded[sizeof recorded - 1] = '\0';
    int cmp = varuzav_compare_major_version();
    std::string rec = recorded[0] ? recorded : "none";
    step("Recorded version", rec + (cmp == 1 ? " (this installer's " + std::string(kVersion) + " is newer)"
                                    : cmp == 0 ? " (the same as this installer's)"
                                               : " (newer than this installer's " + std::string(kVersion) + ")"));
    if (cmp < 0) {
        fail("a newer version (" + rec + ") is installed; this installer (" + kVersion + ") does not replace it");
        return false;
    }
    int old = varuzav_pre_cs_upgrade();
    step("Old product generation", old ? "present (its settings are kept)" : "none");

    shortcuts_.clear();
    char label[260];
    if (menu)
        for (int got = varuzav_sma_first_selected_item(menu, label); got;
             got = varuzav_sma_next_selected_item(menu, label))
            shortcuts_.push_back(label);

    if (!stage()) return false;

    // Free space on the volume of the target (or of its nearest folder that
    // exists).
    std::string probe = target_;
    while (!is_dir(probe) && probe.find('\\') != std::string::npos && probe.size() > 3)
        probe = probe.substr(0, probe.find_last_of('\\'));
    DWORD low = 0;
    LONG high = 0;
    if (!varuzav_diskspace(probe.c_str(), &low, &high)) {
        DWORD e = GetLastError();
        step("Disk space", "cannot be read on " + probe + ": " + error_text(e));
        fail("the free space of the target volume cannot be read");
        return false;
    }
    std::string need = size_text(total_, 0), free = size_text(low, high);
    if (varuzav_lrgelessthan(low, high, total_, 0)) {
        step("Disk space", need + " needed, " + free + " free");
        fail("not enough disk space on the target volume (" + need + " needed, " + free + " free)");
        return false;
    }
    step("Disk space", need + " needed, " + free + " free on " + probe);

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
            if (!CreateDirectoryA(it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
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
            remove_tree(t);
            for (const std::string &d : above) RemoveDirectoryA(d.c_str());
            return exists(t) ? static_cast<DWORD>(ERROR_DIR_NOT_EMPTY) : DWORD{0};
        });
        step("Target folder", target_ + " created");
    } else {
        if (!is_dir(target_)) {
            step("Target folder", target_ + " is not a folder");
            fail("the target " + target_ + " exists and is not a folder");
            return false;
        }
        step("Target folder", target_ + " exists");
        std::string t = target_;
        std::vector<std::string> files = copied_, dirs = copied_dirs_;
        on_undo("remove the copied files from " + target_, [t, files, dirs] {
            DWORD first = 0;
            for (const std::string &f : files)
                if (!DeleteFileA((t + "\\" + f).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && !first)
                    first = GetLastError();
            for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) RemoveDirectoryA((t + "\\" + *it).c_str());
            return first;
        });
    }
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
    if (target_created_) record("target", "created");
    for (const std::string &d : copied_dirs_) record("dir", d);
    for (const std::string &f : copied_) record("file", f);
    return true;
}

bool Installer::after_copy() {
    struct Wipe {
        Answers &a;
        ~Wipe() { a.wipe_password(); }
    } wipe{answers_};
    return registry_steps() && group_step() && account_step() && right_step() && password_step() &&
           access_step() && services_step() && shortcut_step() && doctor_step() && identity_step();
}

int Installer::finish(bool ok) {
    if (ok && !failed_) {
        // An install over an earlier one keeps what that one made on the
        // list (its services, its folders): the uninstall removes both.
        bool had = false;
        std::string earlier = read_file(target_ + "\\" + kManifest, &had);
        std::vector<std::string> lines = manifest_;
        for (const std::string &line : had ? manifest_lines(earlier) : std::vector<std::string>()) {
            bool known = false;
            for (const std::string &m : lines) known = known || m == line;
            if (!known) lines.push_back(line);
        }
        std::string text;
        for (const std::string &m : lines) text += m + "\r\n";
        if (!write_file(target_ + "\\" + kManifest, text)) {
            fail("the uninstall list " + target_ + "\\" + kManifest + " cannot be written");
            return 1;
        }
        std::printf("The install is complete: %s (remove it with zcsetup --uninstall %s).\n", target_.c_str(),
                    target_.c_str());
        return 0;
    }
    if (!failed_) fail("the install was cancelled");
    return 1;
}

} // namespace zcsetup
