// The unattended install's steps after the copy, each through the
// library's exports and printed with its result.
#include "install_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "sample_data.h"
#include "setup_log.h"

namespace zcsetup {

bool Installer::registry_steps() {
    const std::string path = product_path();
    bool existed = machine_key_exists(path);
    if (!record("root", {existed ? "existed" : "created"})) return false;
    if (!existed) {
        on_undo("remove the product key tree", [] {
            LONG rc = ntregy_del_zelcor_tree(nullptr);
            return static_cast<DWORD>(rc == ERROR_FILE_NOT_FOUND ? 0 : rc);
        });
    }
    auto keep = [&](const char *name) {
        if (!existed) return;
        SavedValue v = save_value(name);
        std::string n = name;
        on_undo(std::string("put back ") + name, [n, v] { return restore_value(n, v); });
    };
    struct Param {
        int index;
        const char *name;
    } params[] = {{VZ_PARAM_PRODUCT_HOME, "ProductHome"}, {VZ_PARAM_HOST_DATA, "HostData"}};
    for (const Param &p : params) {
        keep(p.name);
        LONG rc = ntregy_set_param(p.index, target_.c_str(), nullptr);
        step(p.name, rc == 0 ? target_ : "not written: " + error_text(rc));
        if (rc != 0) {
            fail(std::string("the parameter ") + p.name + " cannot be written: " + error_text(rc));
            return false;
        }
    }

    // The configuration: the first form, a client with its doctor.
    keep("InstallConfiguration");
    int doctor = varuzav_comp_is_selected("Configuration doctor");
    LONG rc = varuzav_set_install_config(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, doctor, 0, 0);
    DWORD config = 0;
    if (rc == 0) ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof config, &config, nullptr);
    char hexed[16];
    std::snprintf(hexed, sizeof hexed, "0x%03lX", static_cast<unsigned long>(config));
    step("InstallConfiguration", rc == 0 ? hexed : "not written: " + error_text(rc));
    if (rc != 0) {
        fail("the installation configuration cannot be written: " + error_text(rc));
        return false;
    }

    const char *folder_names[] = {"StartMenuFolder", "AdminStartMenuFolder"};
    const std::string *folders[] = {&answers_.start_menu_folder, &answers_.admin_start_menu_folder};
    for (int i = 0; i < 2; ++i) {
        keep(folder_names[i]);
        rc = varuzav_set_rgy_param(i + 1, folders[i]->c_str());
        step(folder_names[i], rc == 0 ? *folders[i] : "not written: " + error_text(rc));
        if (rc != 0) {
            fail(std::string("the parameter ") + folder_names[i] + " cannot be written: " + error_text(rc));
            return false;
        }
    }
    keep("ZelcorMajorVersion");
    rc = varuzav_save_major_version();
    step("Version record", rc == 0 ? kVersion : "not written: " + error_text(rc));
    if (rc != 0) {
        fail("the version cannot be recorded: " + error_text(rc));
        return false;
    }

    // The per-user root beside it: the product's programs keep the user's
    // settings there.
    Key user;
    DWORD disp = 0;
    {
        Key there;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &there.k) != ERROR_SUCCESS &&
            !record("userroot", {"created"}))
            return false;
    }
    LONG urc = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &user.k, &disp);
    if (urc == ERROR_SUCCESS) {
        if (disp == REG_CREATED_NEW_KEY) {
            on_undo("remove the per-user product key", [] {
                remove_user_product_key();
                return DWORD{0};
            });
        }
    }
    step("Per-user product key", urc == 0 ? (disp == REG_CREATED_NEW_KEY ? "created" : "present")
                                          : "not created: " + error_text(urc));
    return true;
}

bool Installer::group_step() {
    std::string group = answers_.group;
    if (resolves(group)) {
        step("Product group", group + " exists");
        group_ = group;
    } else {
        std::string domain, name;
        split_name(group, &domain, &name);
        if (!record("group", {group})) return false;
        DWORD rc = varuzav_add_group(domain.c_str(), name.c_str());
        if (rc == 0 && resolves(group)) {
            step("Product group", group + " created");
            group_ = group;
            if (!record("group", {group, lookup_sid(group)})) return false;
            on_undo("remove the group " + group, [domain, name] { return varuzav_remove_group(domain.c_str(), name.c_str()); });
        } else {
            std::string what = "creating " + group + ": the platform answered " + answer(rc);
            if (rc == 0) what += ", yet the group does not exist afterwards";
            step("Product group", what);
            if (!record("kept", {"group", group})) return false;     // not made here
            if (!resolves(answers_.fallback_group)) {
                fail("the group " + group + " cannot be created and the fallback group " + answers_.fallback_group +
                     " does not exist");
                return false;
            }
            group_ = answers_.fallback_group;
            step("", "going on with the group " + group_);
        }
    }
    SavedValue before = save_value("ZelcorGroupName");
    LONG rc = ntregy_set_param(VZ_PARAM_ZELCOR_GROUP_NAME, group_.c_str(), nullptr);
    if (rc != 0) {
        fail("the product group's name cannot be written: " + error_text(rc));
        return false;
    }
    on_undo("put back ZelcorGroupName", [before] { return restore_value("ZelcorGroupName", before); });
    step("ZelcorGroupName", group_);
    return true;
}

bool Installer::account_step() {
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
    split_account(account, &domain_, &user_);
    if (!answers_.has_password) {
        if (!read_password(&answers_.password)) {
            step("Service account", account);
            fail("no password for the service account " + account +
                 ": give password= in the answers file or one line on standard input");
            return false;
        }
        answers_.has_password = true;
    }
    int status = 0;
    if (varuzav_does_user_exist(domain_.c_str(), user_.c_str(), &status)) {
        step("Service account", account + " exists");
        return true;
    }
    int existed = 0;
    std::string full_name = domain_ == "." ? user_ : account;
    if (!record("account", {full_name})) return false;
    DWORD rc = varuzav_add_user(domain_.c_str(), user_.c_str(), answers_.password.c_str(), &existed);
    std::string lookup = status ? "the platform's lookup answered " + answer(static_cast<DWORD>(status)) + "; " : "";
    if (rc == 0 && !existed) {
        step("Service account", account + " created (" + lookup + "creating it answered 0)");
        if (!record("account", {full_name, lookup_sid(full_name)})) return false;
        std::string d = domain_, u = user_;
        on_undo("remove the account " + account, [d, u] { return varuzav_remove_user(d.c_str(), u.c_str()); });
        return true;
    }
    step("Service account", account + ": " + lookup + "creating it answered " + answer(rc));
    if (!record("kept", {"account", full_name})) return false;        // not made here
    std::string full = full_name;
    if (!resolves(full)) {
        fail("the service account " + account + " does not exist and cannot be created");
        return false;
    }
    step("", "going on with the existing account " + account);
    return true;
}

bool Installer::right_step() {
    std::string account = domain_ + "\\" + user_;
    int status = 0;
    if (varuzav_has_logon_svc_right(domain_.c_str(), user_.c_str(), &status)) {
        step("Logon as a service", account + " holds it");
        return true;
    }
    std::string named = domain_ == "." ? user_ : account;
    std::string sid = lookup_sid(named);
    // A built-in account's right is granted but not recorded: an uninstall
    // never takes a right from a built-in account.
    bool builtin = !created_account_sid(sid);
    if (!builtin && !record("right", {named, sid})) return false;
    DWORD rc = varuzav_grant_logon_svc_right(domain_.c_str(), user_.c_str());
    if (rc != 0) {
        step("Logon as a service", "granting it answered " + answer(rc));
        fail("the right to log on as a service cannot be granted to " + account + ": " + error_text(rc));
        return false;
    }
    std::string d = domain_, u = user_;
    on_undo("take back the logon right of " + account, [d, u] { return varuzav_remove_logon_svc_right(d.c_str(), u.c_str()); });
    int again = 0;
    int held = varuzav_has_logon_svc_right(domain_.c_str(), user_.c_str(), &again);
    step("Logon as a service", (held ? "granted to " + account
                                     : "granted (the platform answered 0); asked again, it reports the right not "
                                       "held: " + answer(static_cast<DWORD>(again))) +
                                   (builtin ? " (a built-in account: an uninstall leaves it)" : ""));
    return true;
}

bool Installer::password_step() {
    std::string account = domain_ + "\\" + user_;
    DWORD rc = varuzav_verify_user_password(target_.c_str(), account.c_str(), group_.c_str(),
                                            answers_.password.c_str());
    if (rc == 0) {
        step("Password test", account + " started the test service and is in " + group_);
        return true;
    }
    if (rc == ERROR_PATH_NOT_FOUND && !platform_has_profile_directory()) {
        step("Password test", "the platform answered " + answer(rc) +
                                  ": it gives no shared profile folder for the test service, so the "
                                  "password was not tested here");
        return true;
    }
    step("Password test", "failed: " + error_text(rc));
    if (rc == ERROR_MEMBER_NOT_IN_GROUP)
        fail("the service account " + account + " is not a member of " + group_);
    else
        fail("the password test of " + account + " failed: " + error_text(rc));
    return false;
}

bool Installer::access_step() {
    std::string var = target_ + "\\var";
    if (!record("tree", {"var"})) return false;
    for (const std::string &d : {var, var + "\\cache"})
        if (!CreateDirectoryA(d.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            fail("the folder " + d + " cannot be created: " + error_text(GetLastError()));
            return false;
        }
    std::string t = var, below = final_path(target_);
    on_undo("remove " + var, [t, below] {
        remove_tree(t, below);
        return DWORD{0};
    });
    std::vector<std::string> folders = {var};
    if (is_dir(target_ + "\\samples")) folders.push_back(target_ + "\\samples");
    for (const std::string &f : folders) {
        DWORD rc = varuzav_group_access(f.c_str(), group_.c_str());
        step("Access on " + f.substr(target_.size() + 1), rc == 0 ? "full control for " + group_ : answer(rc));
        if (rc != 0) {
            fail("the group " + group_ + " cannot be given access to " + f + ": " + error_text(rc));
            return false;
        }
    }
    // The key's previous access list, for the undo (a key this install
    // created goes with the tree).
    std::string path = product_path();
    std::vector<BYTE> sd;
    {
        ProductKey k;
        if (ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), READ_CONTROL, &k.k) == ERROR_SUCCESS) {
            DWORD size = 0;
            RegGetKeySecurity(k.k, DACL_SECURITY_INFORMATION, nullptr, &size);
            sd.resize(size ? size : 1);
            if (RegGetKeySecurity(k.k, DACL_SECURITY_INFORMATION, sd.data(), &size) != ERROR_SUCCESS) sd.clear();
        }
    }
    DWORD rc = varuzav_rgy_group_access(HKEY_LOCAL_MACHINE, path.c_str(), group_.c_str());
    step("Access on the product key", rc == 0 ? "full control for " + group_ : answer(rc));
    if (rc != 0) {
        fail("the group " + group_ + " cannot be given access to the product key: " + error_text(rc));
        return false;
    }
    if (!sd.empty()) {
        on_undo("put back the product key's access list", [path, sd] {
            ProductKey key;
            LONG r = ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), WRITE_DAC, &key.k);
            if (r == ERROR_FILE_NOT_FOUND) return DWORD{0};
            if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
            std::vector<BYTE> copy = sd;
            return static_cast<DWORD>(RegSetKeySecurity(key.k, DACL_SECURITY_INFORMATION, copy.data()));
        });
    }
    return true;
}

// The product's services: the broker, the lock manager, the file-system
// driver (the build for this platform, registered only when its driver file
// is there) and the credentials manager, the broker under the service
// account. Each program service is started and checked.
bool Installer::services_step() {
    if (!answers_.services) {
        step("Product services", "not chosen");
        // An earlier install's services, stopped for the copy, run again.
        for (int row : stopped_) {
            const ServiceRow *r = service_row(row);
            if (!start_service(r->name, row)) return false;
            step(std::string("Service ") + r->name, "the earlier install's, running again");
        }
        return true;
    }
    int driver_row = nt_osinfo() == 0x200 ? 2 : 3;
    const int rows[] = {0, 1, driver_row, 4};
    std::string account = domain_ + "\\" + user_;
    for (int row : rows) {
        const ServiceRow *r = service_row(row);
        std::string name = std::string("Service ") + r->name;
        if (r->driver) {
            std::string file = driver_file(r->program);
            if (file.empty() || !exists(file)) {
                step(name, "not registered: its driver file " + (file.empty() ? std::string(r->program) : file) +
                               " is not on this machine");
                continue;
            }
        } else if (!exists(target_ + "\\" + r->program)) {
            step(name, "not registered: its program " + target_ + "\\" + r->program + " is not there");
            fail(std::string("the program of the service ") + r->name + " is missing from the payload");
            return false;
        }
        char before[260] = "";
        int status = 0;
        if (varuzav_query_svc_acct(row, before, sizeof before, &status)) {
            std::string image;
            bool gone = false;
            bool ours = service_image(r->name, &image, &gone) &&
                        (r->driver ? lstrcmpiA(image.c_str(), r->program) == 0 : image_path_is(image, target_, r->program));
            if (!ours) {
                step(name, "exists already (runs " + image + " as " + std::string(before) + "); left as it is");
                continue;
            }
            // The earlier install's service of this target: kept, and
            // started again with the copied program.
            if (r->driver) {
                step(name, "present (" + image + ")");
                continue;
            }
            if (!start_service(r->name, row)) return false;
            step(name, "present and running, runs as " + std::string(before) + " (" + image + ")");
            continue;
        }
        const char *acct = row == 0 ? account.c_str() : nullptr;
        const char *pw = row == 0 ? answers_.password.c_str() : nullptr;
        if (!record("service", {std::to_string(row)})) return false;
        status = 0;
        if (!varuzav_install_service(row, target_.c_str(), acct, pw, &status)) {
            step(name, "not installed: " + error_text(static_cast<DWORD>(status)));
            fail(std::string("the service ") + r->name + " cannot be installed: " + error_text(static_cast<DWORD>(status)));
            return false;
        }
        on_undo(std::string("remove the service ") + r->name, [row] {
            int st = 0;
            varuzav_stop_service(row, &st);
            varuzav_wait_service(row, 0, 30000, &st);
            return varuzav_remove_service(row, &st) ? DWORD{0} : static_cast<DWORD>(st);
        });
        char now[260] = "";
        varuzav_query_svc_acct(row, now, sizeof now, &status);
        std::string runs = now[0] ? ", runs as " + std::string(now) : "";
        if (r->driver) {
            step(name, "installed" + runs);
            continue;
        }
        if (!start_service(r->name, row)) return false;
        step(name, "installed and running" + runs + " (" + target_ + "\\" + r->program + ")");
    }
    return true;
}

// Starts a program service and waits for it to run: false (the install
// stopped) when it does not.
bool Installer::start_service(const char *name, int row) {
    DWORD rc = 0;
    {
        Service manager, service;
        manager.h = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (manager.h) service.h = OpenServiceA(manager.h, name, SERVICE_START);
        if (!service.h || !StartServiceA(service.h, 0, nullptr)) rc = GetLastError();
    }
    if (rc == ERROR_SERVICE_ALREADY_RUNNING) rc = 0;
    int st = 0;
    if (rc == 0 && !varuzav_wait_service(row, 1, 30000, &st)) rc = st ? static_cast<DWORD>(st) : ERROR_SERVICE_REQUEST_TIMEOUT;
    if (rc == 0) return true;
    step(std::string("Service ") + name, "installed; it does not start: " + error_text(rc));
    fail(std::string("the service ") + name + " does not start: " + error_text(rc));
    return false;
}

bool Installer::shortcut_step() {
    if (shortcuts_.empty()) {
        step("Shortcuts", "none chosen");
        return true;
    }
    std::string programs = programs_folder();
    if (programs.empty()) {
        fail("the start menu's programs folder is unknown");
        return false;
    }
    const std::string *folders[] = {&answers_.start_menu_folder, &answers_.admin_start_menu_folder};
    for (const std::string &label : shortcuts_) {
        const Shortcut *s = nullptr;
        for (const Shortcut &c : kShortcuts)
            if (label == c.label) s = &c;
        if (!s) continue;
        std::string dir = programs;
        std::string rel = *folders[s->folder];
        if (!record("menu", {programs + "\\" + rel})) return false;
        size_t i = 0;
        while (i <= rel.size()) {
            size_t sep = rel.find('\\', i);
            dir += "\\" + rel.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
            bool made = !exists(dir);
            if (made && !record("folder", {dir})) return false;
            if (made && CreateDirectoryA(dir.c_str(), nullptr)) {
                std::string d = dir;
                on_undo("remove the folder " + d, [d] {
                    return RemoveDirectoryA(d.c_str()) ? DWORD{0} : GetLastError();
                });
            }
            if (sep == std::string::npos) break;
            i = sep + 1;
        }
        std::string link = dir + "\\" + label + ".lnk";
        std::string program = target_ + "\\" + s->program;
        if (!record("shortcut", {link})) return false;
        HRESULT hr = make_link(link, program, s->arguments, target_);
        if (FAILED(hr)) {
            step("Shortcut " + label, "not made: " + hex(hr));
            fail("the shortcut " + link + " cannot be made (" + hex(hr) + ")");
            return false;
        }
        on_undo("remove the shortcut " + label, [link] {
            return DeleteFileA(link.c_str()) ? DWORD{0} : GetLastError();
        });
        std::string icon = target_ + "\\zcadmin.exe";
        hr = varuzav_set_icon(link.c_str(), icon.c_str(), 0);
        step("Shortcut " + label, FAILED(hr) ? link + ", its icon not set: " + hex(hr) : link);
        if (FAILED(hr)) {
            fail("the icon of the shortcut " + link + " cannot be set (" + hex(hr) + ")");
            return false;
        }
    }
    return true;
}

bool Installer::doctor_step() {
    if (!varuzav_comp_is_selected("Configuration doctor")) {
        step("Doctor registration", "not chosen");
        return true;
    }
    // What was registered before, for the uninstall: the keys that were
    // there stay, and an earlier server is registered again. The machine's
    // class keys only: a user's own class keys redirect nothing here.
    const std::string classes = kMachineClasses;
    std::vector<std::string> had;
    for (const std::string &k : {std::string("ZCDoctor"), std::string("ZCDoctor") + kVersion}) {
        Key key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (classes + k).c_str(), 0, KEY_READ, &key.k) == ERROR_SUCCESS)
            had.push_back(k);
    }
    std::string server = class_default(std::string(kDoctorClsid) + "\\InprocServer32");
    std::string progid = class_default(std::string(kDoctorClsid) + "\\ProgID");
    std::string dir = target_ + "\\";
    for (const std::string &k : had)
        if (!record("doctor-had", {k})) return false;
    if (!server.empty() && lstrcmpiA(server.c_str(), (dir + "zcdoc.dll").c_str()) != 0 &&
        progid.compare(0, 8, "ZCDoctor") == 0 && !record("doctor-previous", {progid.substr(8), server}))
        return false;
    if (!record("doctor", {dir + "zcdoc.dll"})) return false;
    if (varuzav_update_zcdoc(kVersion, dir.c_str())) {
        step("Doctor registration", dir + "zcdoc.dll as version " + kVersion);
        on_undo("revert the doctor's registration", [] {
            varuzav_revert_zcdoc();
            return DWORD{0};
        });
    } else {
        step("Doctor registration", "not written: a newer version is registered, or the registry refused");
    }
    return true;
}

bool Installer::identity_step() {
    // In a helper process: this one's caches and its view of the shared
    // memory were set up before the configuration existed.
    DWORD code = run_helper("--init-identity");
    if (code != 0) {
        step("Identity tables", "nt_init in a helper process answered " + std::to_string(code));
        fail("the identity tables were not made (the helper process answered " + std::to_string(code) + ")");
        return false;
    }
    WIN32_FIND_DATAA fd;
    std::string pattern = target_ + "\\var\\cache\\ZCshmemV3";
    FindHandle find;
    find.h = FindFirstFileA(pattern.c_str(), &fd);
    if (find.h == INVALID_HANDLE_VALUE) {
        step("Identity tables", "nt_init made no shared-memory backing file");
        fail("the identity tables were not made (no file " + pattern + ")");
        return false;
    }
    std::string file = fd.cFileName;
    step("Identity tables", "made by nt_init; the machine's shared memory is backed by var\\cache\\" + file);
    return true;
}

// The entry in the installed-programs list, written last: its display
// values, the install's size, and how it is removed. zcsetup.exe is not part
// of the payload, so the entry has no uninstall command of its own: the
// installer that made it removes it (NoRemove tells the list so).
bool Installer::uninstall_entry_step() {
    bool present = false;
    uninstall_entry_location(&present);
    if (!record("entry", {present ? "existed" : "created"})) return false;
    Key k;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstallEntry, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                              nullptr, &k.k, nullptr);
    if (rc == ERROR_SUCCESS && !present)
        on_undo("remove the installed-programs entry", [] {
            LONG r = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY, 0);
            return static_cast<DWORD>(r == ERROR_FILE_NOT_FOUND ? 0 : r);
        });
    auto text = [&](const char *name, const std::string &v) {
        if (rc == ERROR_SUCCESS)
            rc = RegSetValueExA(k.k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                                static_cast<DWORD>(v.size() + 1));
    };
    auto number = [&](const char *name, DWORD v) {
        if (rc == ERROR_SUCCESS) rc = RegSetValueExA(k.k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
    };
    DWORD kb = total_ / 1024 + (total_ % 1024 ? 1 : 0);
    text("DisplayName", "Zelcor");
    text("DisplayVersion", kVersion);
    text("Publisher", "Orvent");
    text("InstallLocation", target_);
    text("DisplayIcon", target_ + "\\zcadmin.exe");
    number("EstimatedSize", kb);
    number("NoModify", 1);
    number("NoRepair", 1);
    number("NoRemove", 1);
    if (rc != ERROR_SUCCESS) {
        step("Installed-programs entry", "not written: " + error_text(static_cast<DWORD>(rc)));
        fail("the installed-programs entry cannot be written: " + error_text(static_cast<DWORD>(rc)));
        return false;
    }
    step("Installed-programs entry", std::string("HKEY_LOCAL_MACHINE\\") + kUninstallEntry + ", " +
                                         std::to_string(kb) + " KB; removed by zcsetup --uninstall " + target_ +
                                         " (zcsetup.exe is not installed with the product)");
    return true;
}

} // namespace zcsetup
