// The demo installer's own steps after the copy: the shortcuts and the
// installed-programs entry (the package has its own for both).
#include "install_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "sample_data.h"
#include "setup_log.h"

namespace zcsetup {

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
