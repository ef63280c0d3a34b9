// The uninstall of a completed install, from its list of what it made.
#include "install_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "sample_data.h"

namespace zcsetup {

int uninstall(const std::string &given) {
    std::string target = given;
    while (target.size() > 3 && (target.back() == '\\' || target.back() == '/')) target.pop_back();
    bool ok = false;
    std::string text = read_file(target + "\\" + kManifest, &ok);
    if (!ok) {
        std::printf("%s holds no install of this installer (no %s).\n", target.c_str(), kManifest);
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> items;
    const std::string programs = programs_folder();
    for (const std::string &line : manifest_lines(text)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string kind = line.substr(0, tab), value = line.substr(tab + 1);
        // Only what an install of this program writes: paths below the
        // target, shortcuts and folders below the start menu's programs.
        bool ok_entry = true;
        if (kind == "file" || kind == "dir" || kind == "tree") ok_entry = stays_below(value);
        if (kind == "shortcut" || kind == "folder")
            ok_entry = !programs.empty() && value.size() > programs.size() + 1 &&
                       lstrcmpiA(value.substr(0, programs.size() + 1).c_str(), (programs + "\\").c_str()) == 0 &&
                       stays_below(value.substr(programs.size() + 1));
        if (ok_entry) items.push_back({kind, value});
        else std::printf("%s: ignored (not a path this installer makes): %s\n", kManifest, value.c_str());
    }
    auto has = [&](const char *kind, const char *value) {
        for (auto &i : items)
            if (i.first == kind && (!value || i.second == value)) return true;
        return false;
    };
    std::vector<std::string> left;
    auto say = print_step;

    // The shared memory first, while its parameters still name its files.
    // A helper process flushes it: the area stays mapped in the process
    // that attaches it, and its files must go afterwards.
    DWORD code = run_helper("--flush-shared-memory");
    say("Shared memory", code == 0 ? "flushed" : "not flushed (the helper process answered " + std::to_string(code) + ")");

    // Its files next, before any call here attaches an area (the account
    // functions fill the identity caches); they may stay in use for a
    // moment after the helper has ended.
    for (auto &i : items)
        if (i.first == "tree")
            for (int tries = 0; tries < 20 && exists(target + "\\" + i.second); ++tries) {
                if (tries) Sleep(250);
                remove_tree(target + "\\" + i.second);
            }

    // The doctor's class, when it is this installation's.
    for (auto &i : items) {
        if (i.first != "doctor") continue;
        char server[MAX_PATH] = "";
        LONG size = sizeof server;
        std::string sub = std::string(kDoctorClsid) + "\\InprocServer32";
        if (RegQueryValueA(HKEY_CLASSES_ROOT, sub.c_str(), server, &size) == ERROR_SUCCESS &&
            lstrcmpiA(server, i.second.c_str()) == 0) {
            char curver[128] = "";
            LONG cs = sizeof curver;
            RegQueryValueA(HKEY_CLASSES_ROOT, "ZCDoctor\\CurVer", curver, &cs);
            RegDeleteTreeA(HKEY_CLASSES_ROOT, kDoctorClsid);
            RegDeleteKeyA(HKEY_CLASSES_ROOT, kDoctorClsid);
            // The ProgID keys the install found stay.
            if (curver[0] && std::strncmp(curver, "ZCDoctor", 8) == 0 && !has("doctor-had", curver)) {
                RegDeleteTreeA(HKEY_CLASSES_ROOT, curver);
                RegDeleteKeyA(HKEY_CLASSES_ROOT, curver);
            }
            if (!has("doctor-had", "ZCDoctor")) {
                RegDeleteTreeA(HKEY_CLASSES_ROOT, "ZCDoctor");
                RegDeleteKeyA(HKEY_CLASSES_ROOT, "ZCDoctor");
            }
            Key k;
            bool gone = RegOpenKeyExA(HKEY_CLASSES_ROOT, kDoctorClsid, 0, KEY_READ, &k.k) != ERROR_SUCCESS;
            say("Doctor registration", gone ? "removed" : "could not be removed");
            if (!gone) left.push_back("the doctor's registration HKEY_CLASSES_ROOT\\" + std::string(kDoctorClsid));
            // The registration this install replaced, through the library.
            for (auto &p : items) {
                if (p.first != "doctor-previous") continue;
                size_t tab = p.second.find('\t');
                if (tab == std::string::npos) continue;
                std::string version = p.second.substr(0, tab), previous = p.second.substr(tab + 1);
                const std::string dll = "\\zcdoc.dll";
                if (previous.size() <= dll.size() ||
                    lstrcmpiA(previous.substr(previous.size() - dll.size()).c_str(), dll.c_str()) != 0)
                    continue;                          // only the doctor's own server
                std::string pdir = previous.substr(0, previous.find_last_of('\\') + 1);
                bool back = gone && !version.empty() && !pdir.empty() &&
                            varuzav_update_zcdoc(version.c_str(), pdir.c_str()) != 0;
                say("Earlier doctor registration", previous + (back ? " registered again" : " not registered again"));
                if (!back) left.push_back("(not put back) the earlier doctor registration " + previous);
            }
        } else {
            say("Doctor registration", "another installation's; left alone");
        }
    }

    // Shortcuts, then the folders this install made (newest first).
    for (auto &i : items)
        if (i.first == "shortcut") {
            bool gone = DeleteFileA(i.second.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
            say("Shortcut", i.second + (gone ? " removed" : " could not be removed"));
            if (!gone) left.push_back(i.second);
        }
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->first == "folder" && exists(it->second) && !RemoveDirectoryA(it->second.c_str()))
            left.push_back(it->second + " (" + error_text(GetLastError()) + ")");

    // The services this install made: stopped, then removed.
    for (auto &i : items) {
        if (i.first != "service") continue;
        int row = std::atoi(i.second.c_str());
        int st = 0;
        varuzav_stop_service(row, &st);
        varuzav_wait_service(row, 0, 30000, &st);
        st = 0;
        bool gone = varuzav_remove_service(row, &st) != 0;
        say("Service row " + i.second, gone ? "removed" : "not removed: " + error_text(static_cast<DWORD>(st)));
        if (!gone) left.push_back("the service of row " + i.second + " (" + error_text(static_cast<DWORD>(st)) + ")");
    }

    // Accounts this install created.
    for (auto &i : items) {
        std::string domain, name;
        split_name(i.second, &domain, &name);
        DWORD rc = 0;
        if (i.first == "right") rc = varuzav_remove_logon_svc_right(domain.c_str(), name.c_str());
        else if (i.first == "account") rc = varuzav_remove_user(domain.c_str(), name.c_str());
        else if (i.first == "group") rc = varuzav_remove_group(domain.c_str(), name.c_str());
        else continue;
        say("Remove " + i.first, i.second + ": " + answer(rc));
        if (rc != 0) left.push_back("the " + i.first + " " + i.second + " (" + error_text(rc) + ")");
    }

    // The product's key tree, in both hives.
    LONG rc = ntregy_del_zelcor_tree(nullptr);
    bool root_gone = !machine_key_exists(product_path());
    say("Product key tree", root_gone ? "removed" : "still there: " + answer(static_cast<DWORD>(rc)));
    if (!root_gone) left.push_back("HKEY_LOCAL_MACHINE\\" + product_path());
    if (has("userroot", "created")) {
        bool gone = remove_user_product_key();
        say("Per-user product key", gone ? "removed" : "still there");
        if (!gone) left.push_back("HKEY_CURRENT_USER\\" + product_path());
    }

    // The files.
    int files_left = 0;
    for (auto &i : items)
        if (i.first == "file") {
            std::string f = target + "\\" + i.second;
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileA(f.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
                left.push_back(f + " (" + error_text(GetLastError()) + ")");
                ++files_left;
            }
        }
    DeleteFileA((target + "\\doctor-analysis.zcd").c_str());
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->first == "dir") RemoveDirectoryA((target + "\\" + it->second).c_str());
    for (auto &i : items)
        if (i.first == "tree" && exists(target + "\\" + i.second)) left.push_back(target + "\\" + i.second);
    DeleteFileA((target + "\\" + kManifest).c_str());
    if (has("target", "created") && !RemoveDirectoryA(target.c_str()))
        left.push_back(target + " (" + error_text(GetLastError()) + ")");
    say("Files", files_left ? std::to_string(files_left) + " could not be removed" : "removed");

    if (left.empty()) {
        std::printf("The uninstall is complete.\n");
        return 0;
    }
    std::printf("The uninstall could not remove:\n");
    for (const std::string &l : left) std::printf("  %s\n", l.c_str());
    return 1;
}


} // namespace zcsetup
