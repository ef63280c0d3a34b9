// The unattended install's steps after the copy, each through the
// library's exports and printed with its result.
#include "install_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "sample_data.h"

namespace zcsetup {

bool Installer::registry_steps() {
    const std::string path = product_path();
    bool existed = machine_key_exists(path);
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
    record("root", existed ? "existed" : "created");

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
    LONG urc = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &user.k, &disp);
    if (urc == ERROR_SUCCESS) {
        if (disp == REG_CREATED_NEW_KEY) {
            record("userroot", "created");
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
        DWORD rc = varuzav_add_group(domain.c_str(), name.c_str());
        if (rc == 0 && resolves(group)) {
            step("Product group", group + " created");
            group_ = group;
            record("group", group);
            on_undo("remove the group " + group, [domain, name] { return varuzav_remove_group(domain.c_str(), name.c_str()); });
        } else {
            std::string what = "creating " + group + ": the platform answered " + answer(rc);
            if (rc == 0) what += ", yet the group does not exist afterwards";
            step("Product group", what);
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
    DWORD rc = varuzav_add_user(domain_.c_str(), user_.c_str(), answers_.password.c_str(), &existed);
    std::string lookup = status ? "the platform's lookup answered " + answer(static_cast<DWORD>(status)) + "; " : "";
    if (rc == 0 && !existed) {
        step("Service account", account + " created (" + lookup + "creating it answered 0)");
        record("account", account);
        std::string d = domain_, u = user_;
        on_undo("remove the account " + account, [d, u] { return varuzav_remove_user(d.c_str(), u.c_str()); });
        return true;
    }
    step("Service account", account + ": " + lookup + "creating it answered " + answer(rc));
    std::string full = domain_ == "." ? user_ : account;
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
    DWORD rc = varuzav_grant_logon_svc_right(domain_.c_str(), user_.c_str());
    if (rc != 0) {
        step("Logon as a service", "granting it answered " + answer(rc));
        fail("the right to log on as a service cannot be granted to " + account + ": " + error_text(rc));
        return false;
    }
    std::string d = domain_, u = user_;
    record("right", account);
    on_undo("take back the logon right of " + account, [d, u] { return varuzav_remove_logon_svc_right(d.c_str(), u.c_str()); });
    int again = 0;
    int held = varuzav_has_logon_svc_right(domain_.c_str(), user_.c_str(), &again);
    step("Logon as a service", held ? "granted to " + account
                                    : "granted (the platform answered 0); asked again, it reports the right not "
                                      "held: " + answer(static_cast<DWORD>(again)));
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
    for (const std::string &d : {var, var + "\\cache"})
        if (!CreateDirectoryA(d.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            fail("the folder " + d + " cannot be created: " + error_text(GetLastError()));
            return false;
        }
    record("tree", "var");
    std::string t = var;
    on_undo("remove " + var, [t] {
        remove_tree(t);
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
// driver (the build for this platform) and the credentials manager, the
// broker under the service account.
bool Installer::services_step() {
    if (!answers_.services) {
        step("Product services", "not chosen");
        return true;
    }
    int driver_row = nt_osinfo() == 0x200 ? 2 : 3;
    const int rows[] = {0, 1, driver_row, 4};
    const char *names[] = {"Brkd", "VoziRov", "Lyfs", "zccredmgr"};
    std::string account = domain_ + "\\" + user_;
    for (int i = 0; i < 4; ++i) {
        char before[260] = "";
        int status = 0;
        if (varuzav_query_svc_acct(rows[i], before, sizeof before, &status)) {
            step("Service " + std::string(names[i]), "exists already (runs as " + std::string(before) + "); left as it is");
            continue;
        }
        const char *acct = rows[i] == 0 ? account.c_str() : nullptr;
        const char *pw = rows[i] == 0 ? answers_.password.c_str() : nullptr;
        status = 0;
        if (!varuzav_install_service(rows[i], target_.c_str(), acct, pw, &status)) {
            step("Service " + std::string(names[i]), "not installed: " + error_text(static_cast<DWORD>(status)));
            fail("the service " + std::string(names[i]) + " cannot be installed: " + error_text(static_cast<DWORD>(status)));
            return false;
        }
        int row = rows[i];
        record("service", std::to_string(row));
        on_undo("remove the service " + std::string(names[i]), [row] {
            int st = 0;
            return varuzav_remove_service(row, &st) ? DWORD{0} : static_cast<DWORD>(st);
        });
        char now[260] = "";
        varuzav_query_svc_acct(rows[i], now, sizeof now, &status);
        step("Service " + std::string(names[i]), std::string("installed") + (now[0] ? ", runs as " + std::string(now) : ""));
    }
    return true;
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
        size_t i = 0;
        while (i <= rel.size()) {
            size_t sep = rel.find('\\', i);
            dir += "\\" + rel.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
            if (CreateDirectoryA(dir.c_str(), nullptr)) {
                record("folder", dir);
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
        HRESULT hr = make_link(link, program, s->arguments, target_);
        if (FAILED(hr)) {
            step("Shortcut " + label, "not made: " + hex(hr));
            fail("the shortcut " + link + " cannot be made (" + hex(hr) + ")");
            return false;
        }
        record("shortcut", link);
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
    // there stay, and an earlier server is registered again.
    std::vector<std::string> had;
    for (const std::string &k : {std::string("ZCDoctor"), std::string("ZCDoctor") + kVersion}) {
        Key key;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, k.c_str(), 0, KEY_READ, &key.k) == ERROR_SUCCESS) had.push_back(k);
    }
    char server[MAX_PATH] = "", progid[128] = "";
    LONG size = sizeof server;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, (std::string(kDoctorClsid) + "\\InprocServer32").c_str(), server, &size) !=
        ERROR_SUCCESS)
        server[0] = '\0';
    size = sizeof progid;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, (std::string(kDoctorClsid) + "\\ProgID").c_str(), progid, &size) !=
        ERROR_SUCCESS)
        progid[0] = '\0';
    server[sizeof server - 1] = progid[sizeof progid - 1] = '\0';
    std::string dir = target_ + "\\";
    if (varuzav_update_zcdoc(kVersion, dir.c_str())) {
        step("Doctor registration", dir + "zcdoc.dll as version " + kVersion);
        record("doctor", dir + "zcdoc.dll");
        for (const std::string &k : had) record("doctor-had", k);
        if (server[0] && lstrcmpiA(server, (dir + "zcdoc.dll").c_str()) != 0 && std::strncmp(progid, "ZCDoctor", 8) == 0)
            record("doctor-previous", std::string(progid + 8) + "\t" + server);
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

} // namespace zcsetup
