// The removal of what an install record names: the whole record for an
// uninstall, the lines of one step for its undo, the lines of one kind for
// an uninstall step. Every line is checked against what the steps can have
// made before anything is done with it.
#include <cstdlib>
#include <set>
#include "admin_acl.h"
#include "steps_internal.h"
#include <sddl.h>
#include "steps_logic.h"
#include "tree_removal.h"

namespace zcsteps {

namespace {

// A folder only the administrators can write (for an earlier doctor
// server registered again).
bool admin_only_folder(const std::string &dir, std::string *why) {
    Handle f;
    f.h = CreateFileA(dir.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) {
        *why = "it cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD size = 0;
    SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    GetKernelObjectSecurity(f.h, what, nullptr, 0, &size);
    if (size == 0 || size > 65536) {
        *why = "its access list cannot be read";
        return false;
    }
    std::vector<BYTE> sd(size);
    if (!GetKernelObjectSecurity(f.h, what, sd.data(), size, &size)) {
        *why = "its access list cannot be read";
        return false;
    }
    return only_admins_write(sd.data(), kFileWriteRights, why);
}

} // namespace

Removal::Removal(std::string target, const std::vector<RecordLine> &lines, const char *indent, Log log,
                 HelperRun helper, std::function<bool(const RecordLine &)> only, bool undo)
    : target_(std::move(target)), indent_(indent), log_(std::move(log)), helper_(std::move(helper)), undo_(undo),
      partial_(undo || static_cast<bool>(only)) {
    programs_ = programs_folder();
    // The doctor's keys found by the first registration of this product
    // stay; those an install over an earlier one found were that
    // install's own.
    bool registered = false;
    for (const RecordLine &l : lines) {
        if (l.kind == "menu" && path_below(l.field(0), programs_)) menus_.push_back(l.field(0));
        if (l.kind == "doctor") registered = true;
        if (l.kind == "doctor-had" && !registered) had_.insert(l.field(0));
    }
    // Newest first; a line met again (an install over an earlier one
    // records what both made) counts once.
    std::set<std::string> seen;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (only && !only(*it)) continue;
        if (!seen.insert(format_record_line(it->kind, it->fields)).second) continue;
        if (allowed(*it)) items_.push_back(*it);
        else say("Record line", "ignored (not something this installer makes here): " +
                                format_record_line(it->kind, it->fields));
    }
}

bool Removal::has(const char *kind, const std::string &value) const {
    for (const RecordLine &i : items_)
        if (i.kind == kind && i.field(0) == value) return true;
    return false;
}

void Removal::say(const std::string &name, const std::string &result) {
    checkpoint();
    if (log_) log_(indent_ + name, result);
}

bool Removal::allowed(const RecordLine &l) const {
    const std::string &v = l.field(0);
    if (l.kind == "file" || l.kind == "dir" || l.kind == "tree") return stays_below(v);
    if (l.kind == "target" || l.kind == "root" || l.kind == "userroot") return true;
    if (l.kind == "parent") return path_below(target_, v);
    if (l.kind == "menu") return path_below(v, programs_);
    if (l.kind == "folder") return folder_allowed(v, menus_, programs_);
    if (l.kind == "shortcut") return shortcut_allowed(v, menus_);
    if (l.kind == "service") {
        int row = std::atoi(v.c_str());
        return service_row(row) && v == std::to_string(row);
    }
    if (l.kind == "account" || l.kind == "group" || l.kind == "right") {
        const std::string &sid = l.field(1);
        return !v.empty() && (sid.empty() ? l.kind != "right" : created_account_sid(sid));
    }
    if (l.kind == "doctor") return same_path(v, target_ + "\\zcdoc.dll");
    if (l.kind == "doctor-had") return v == "ZCDoctor" || v == std::string("ZCDoctor") + kVersion;
    if (l.kind == "doctor-previous") return !v.empty() && !l.field(1).empty();
    if (l.kind == "kept") return v == "account" || v == "group";
    if (l.kind == "entry") return v == "created" || v == "existed";
    if (l.kind == "step") return step_from_name(v, nullptr);
    if (l.kind == "value") return !v.empty() && (l.field(1) == "0" || l.field(1) == "1");
    if (l.kind == "key-access") return !v.empty();
    return false;
}

void Removal::trees() {
    for (const RecordLine &i : items_)
        if (i.kind == "tree") {
            std::string t = target_ + "\\" + i.field(0);
            std::vector<std::string> left;
            for (int tries = 0; tries < 20 && exists(t); ++tries) {
                if (tries) Sleep(250);
                left.clear();
                if (remove_tree(t, below_, &left) == 0) break;
                bool outside = false;
                for (const std::string &l : left) outside = outside || l.find("outside the folder") != std::string::npos;
                if (outside) break;             // a link stays: trying again changes nothing
            }
            for (const std::string &l : left) left_.push_back(l);
        }
}

void Removal::doctor(const RecordLine &i) {
    std::string classes = kMachineClasses;
    std::string clsid = classes + kDoctorClsid;
    Key k, any;
    bool registered = RegOpenKeyExA(HKEY_LOCAL_MACHINE, (clsid + "\\InprocServer32").c_str(), 0, KEY_READ, &k.k) ==
                      ERROR_SUCCESS;
    // Without a server (an install killed in the middle of the
    // registration) whatever it wrote goes.
    bool ours = !registered || lstrcmpiA(class_default(std::string(kDoctorClsid) + "\\InprocServer32").c_str(),
                                         i.field(0).c_str()) == 0;
    bool present = registered || RegOpenKeyExA(HKEY_LOCAL_MACHINE, clsid.c_str(), 0, KEY_READ, &any.k) == ERROR_SUCCESS;
    if (!ours) {
        say("Doctor registration", "another installation's; left alone");
        return;
    }
    std::string curver = class_default("ZCDoctor\\CurVer");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, clsid.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, clsid.c_str());
    // The ProgID keys the install found stay.
    std::vector<std::string> progids = {std::string("ZCDoctor") + kVersion, "ZCDoctor"};
    if (curver.compare(0, 8, "ZCDoctor") == 0 && curver != progids[0] && curver != progids[1])
        progids.insert(progids.begin(), curver);
    for (const std::string &p : progids)
        if (!had_.count(p)) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, (classes + p).c_str());
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, (classes + p).c_str());
        }
    Key check;
    bool gone = RegOpenKeyExA(HKEY_LOCAL_MACHINE, clsid.c_str(), 0, KEY_READ, &check.k) != ERROR_SUCCESS;
    say("Doctor registration", !present ? "already gone" : gone ? "removed" : "could not be removed");
    if (!gone) left_.push_back("the doctor's registration HKEY_LOCAL_MACHINE\\" + clsid);
    // The registration this install replaced, put back only from a folder
    // that only the administrators can write.
    for (const RecordLine &p : items_) {
        if (p.kind != "doctor-previous") continue;
        const std::string &version = p.field(0), &previous = p.field(1);
        const std::string dll = "\\zcdoc.dll";
        if (previous.size() <= dll.size() ||
            lstrcmpiA(previous.substr(previous.size() - dll.size()).c_str(), dll.c_str()) != 0)
            continue;                          // only the doctor's own server
        std::string pdir = previous.substr(0, previous.find_last_of('\\') + 1), why;
        if (!admin_only_folder(pdir, &why) || !exists(previous)) {
            if (why.empty()) why = "the file is not there";
            say("Earlier doctor registration", previous + " dropped: " + why);
            continue;
        }
        bool back = gone && !version.empty() && varuzav_update_zcdoc(version.c_str(), pdir.c_str()) != 0;
        say("Earlier doctor registration", previous + (back ? " registered again" : " not registered again"));
        if (!back) left_.push_back("(not put back) the earlier doctor registration " + previous);
    }
}

void Removal::service(const RecordLine &i) {
    const ServiceRow *r = service_row(std::atoi(i.field(0).c_str()));
    std::string image;
    bool gone = false;
    if (!service_image(r->name, &image, &gone)) {
        if (gone) {
            say("Service " + std::string(r->name), "already gone");
        } else {
            say("Service " + std::string(r->name), "cannot be read: " + error_text(GetLastError()));
            left_.push_back("the service " + std::string(r->name));
        }
        return;
    }
    bool ours = r->driver ? lstrcmpiA(image.c_str(), r->program) == 0 : image_path_is(image, target_, r->program);
    if (!ours) {
        say("Service " + std::string(r->name), "left alone: it runs " + image + ", not this install's program");
        return;
    }
    int st = 0;
    varuzav_stop_service(r->row, &st);
    varuzav_wait_service(r->row, 0, 30000, &st);
    st = 0;
    bool removed = varuzav_remove_service(r->row, &st) != 0;
    say("Service " + std::string(r->name), removed ? "stopped and removed" : "not removed: " + error_text(static_cast<DWORD>(st)));
    if (!removed) left_.push_back("the service " + std::string(r->name) + " (" + error_text(static_cast<DWORD>(st)) + ")");
}

void Removal::principal(const RecordLine &i) {
    const std::string &name = i.field(0), &recorded = i.field(1);
    // A line written before the creation: void when the install went on
    // with an account it found, or when the creation's own line (with the
    // SID) follows.
    if (recorded.empty())
        for (const RecordLine &o : items_)
            if ((o.kind == "kept" && o.field(0) == i.kind && o.field(1) == name) ||
                (o.kind == i.kind && o.field(0) == name && !o.field(1).empty()))
                return;
    std::string sid = lookup_sid(name);
    if (sid.empty()) {
        if (i.kind != "right") say("Remove " + i.kind, name + ": already gone");
        return;
    }
    // A name that now stands for another account, or for a built-in one,
    // is not this install's.
    if (!created_account_sid(sid) || (!recorded.empty() && sid != recorded)) {
        say("Remove " + i.kind, name + ": left alone (it is " + sid + ", not the " + i.kind + " this install made)");
        return;
    }
    std::string domain, user;
    split_name(name, &domain, &user);
    DWORD rc = i.kind == "right"     ? varuzav_remove_logon_svc_right(domain.c_str(), user.c_str())
               : i.kind == "account" ? varuzav_remove_user(domain.c_str(), user.c_str())
                                     : varuzav_remove_group(domain.c_str(), user.c_str());
    say("Remove " + i.kind, name + ": " + answer(rc));
    if (rc != 0) left_.push_back("the " + i.kind + " " + name + " (" + error_text(rc) + ")");
}

void Removal::files() {
    int files_left = 0, files_gone = 0, files_removed = 0;
    for (const RecordLine &i : items_)
        if (i.kind == "file") {
            std::string f = target_ + "\\" + i.field(0);
            DWORD rc = delete_entry(f, below_);
            if (rc == 0) ++files_removed;
            else if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) ++files_gone;
            else {
                left_.push_back(f + " (" + (rc == kOutsideTarget ? "it leads outside the target, through a link"
                                                                 : error_text(rc)) + ")");
                ++files_left;
            }
        }
    delete_entry(target_ + "\\doctor-analysis.zcd", below_);
    for (const RecordLine &i : items_)            // newest first: inner folders first
        if (i.kind == "dir") delete_entry(target_ + "\\" + i.field(0), below_);
    for (const RecordLine &i : items_)
        if (i.kind == "tree" && exists(target_ + "\\" + i.field(0))) left_.push_back(target_ + "\\" + i.field(0));
    std::string files = std::to_string(files_removed) + " removed";
    if (files_gone) files += ", " + std::to_string(files_gone) + " already gone";
    if (files_left) files += ", " + std::to_string(files_left) + " could not be removed";
    say("Files", files);
    if (has("target", "created") && exists(target_)) {
        DWORD rc = delete_entry(target_, parent_final_path(target_));
        if (rc != 0 && rc != ERROR_FILE_NOT_FOUND) left_.push_back(target_ + " (" + error_text(rc) + ")");
    }
    for (const RecordLine &i : items_)            // the folders above, newest (inner) first
        if (i.kind == "parent" && exists(i.field(0))) delete_entry(i.field(0), parent_final_path(i.field(0)));
}

bool Removal::run() {
    below_ = final_path(target_);
    bool has_tree = false;
    for (const RecordLine &i : items_) has_tree = has_tree || i.kind == "tree";
    if (has_tree) {
        // The shared memory first, while its parameters still name its
        // files; a helper process flushes it (the area stays mapped in the
        // process that attaches it), and its files go next, before any call
        // here attaches an area.
        DWORD code = helper_ ? helper_(Helper::FlushSharedMemory) : run_helper_here(Helper::FlushSharedMemory);
        say("Shared memory", code == 0 ? "flushed" : "not flushed (the helper process answered " + std::to_string(code) + ")");
        trees();
    }
    for (const RecordLine &i : items_) if (i.kind == "doctor") doctor(i);
    for (const RecordLine &i : items_)
        if (i.kind == "shortcut") {
            DWORD rc = DeleteFileA(i.field(0).c_str()) ? 0 : GetLastError();
            bool gone = rc == 0 || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
            say("Shortcut", i.field(0) + (rc == 0 ? " removed" : gone ? " already gone" : " could not be removed"));
            if (!gone) left_.push_back(i.field(0));
        }
    for (const RecordLine &i : items_)             // newest first: inner folders first
        if (i.kind == "folder" && exists(i.field(0)) && !RemoveDirectoryA(i.field(0).c_str()))
            left_.push_back(i.field(0) + " (" + error_text(GetLastError()) + ")");
    for (const RecordLine &i : items_) if (i.kind == "service") service(i);
    for (const RecordLine &i : items_)
        if (i.kind == "right" || i.kind == "account" || i.kind == "group") principal(i);
    if (has("entry", "created") || has("entry", "existed")) {
        // Only the entry of this install: another folder's stays.
        bool present = false;
        std::string location = uninstall_entry_location(&present);
        if (!present) {
            say("Installed-programs entry", "already gone");
        } else if (!location.empty() && !same_path(location, target_)) {
            say("Installed-programs entry", "left alone: it is the install in " + location + "'s");
        } else {
            LONG rc = RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kUninstallEntry, KEY_WOW64_32KEY, 0);
            say("Installed-programs entry", rc == ERROR_SUCCESS ? "removed" : "not removed: " + error_text(static_cast<DWORD>(rc)));
            if (rc != ERROR_SUCCESS) left_.push_back(std::string("HKEY_LOCAL_MACHINE\\") + kUninstallEntry);
        }
    }
    if (undo_) {
        values();
        key_access();
    }
    if (has("root", "created") || (!undo_ && has("root", "existed"))) {
        LONG rc = ntregy_del_zelcor_tree(nullptr);
        bool root_gone = !machine_key_exists(product_path());
        say("Product key tree", root_gone ? "removed" : "still there: " + answer(static_cast<DWORD>(rc)));
        if (!root_gone) left_.push_back("HKEY_LOCAL_MACHINE\\" + product_path());
    }
    if (has("userroot", "created")) {
        bool gone = remove_user_product_key();
        say("Per-user product key", gone ? "removed" : "still there");
        if (!gone) left_.push_back("HKEY_CURRENT_USER\\" + product_path());
    }
    // A step's lines or an uninstall step's name no files: no line on them.
    bool any_files = !partial_;
    for (const RecordLine &i : items_)
        any_files = any_files || i.kind == "file" || i.kind == "dir" || i.kind == "target" || i.kind == "parent";
    if (any_files) files();
    return left_.empty();
}

namespace {

bool from_hex(const std::string &text, std::vector<BYTE> *out) {
    if (text.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t k = i; k < i + 2; ++k) {
            char c = text[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out->push_back(static_cast<BYTE>(v));
    }
    return true;
}

} // namespace

// The product root's values a step changed, as they were before it.
void Removal::values() {
    if (!machine_key_exists(product_path())) return;
    std::set<std::string> done;
    // Oldest first within the step: the first value line of a name holds
    // what was there before the step.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->kind != "value" || !done.insert(it->field(0)).second) continue;
        SavedValue v;
        v.present = it->field(1) == "1";
        v.type = static_cast<DWORD>(std::strtoul(it->field(2).c_str(), nullptr, 10));
        if (v.present && !from_hex(it->field(3), &v.data)) {
            say("Put back " + it->field(0), "its recorded value is malformed; left as it is");
            left_.push_back("the value " + it->field(0) + " of HKEY_LOCAL_MACHINE\\" + product_path());
            continue;
        }
        DWORD rc = restore_value(it->field(0), v);
        say("Put back " + it->field(0), rc == 0 ? (v.present ? "done" : "removed (it was not there)") : error_text(rc));
        if (rc != 0) left_.push_back("the value " + it->field(0) + " of HKEY_LOCAL_MACHINE\\" + product_path());
    }
}

// The product key's access list as it was before the access step.
void Removal::key_access() {
    for (const RecordLine &i : items_) {
        if (i.kind != "key-access") continue;
        std::string path = product_path();
        ProductKey key;
        LONG r = ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), WRITE_DAC, &key.k);
        if (r == ERROR_FILE_NOT_FOUND) return;
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (r == ERROR_SUCCESS &&
            !ConvertStringSecurityDescriptorToSecurityDescriptorA(i.field(0).c_str(), SDDL_REVISION_1, &sd, nullptr))
            r = static_cast<LONG>(GetLastError());
        if (r == ERROR_SUCCESS) {
            r = RegSetKeySecurity(key.k, DACL_SECURITY_INFORMATION, sd);
            LocalFree(sd);
        }
        say("Access on the product key", r == ERROR_SUCCESS ? "put back" : "not put back: " + error_text(static_cast<DWORD>(r)));
        if (r != ERROR_SUCCESS) left_.push_back("the access list of HKEY_LOCAL_MACHINE\\" + path);
        return;                                   // the newest line is the step's
    }
}

} // namespace zcsteps
