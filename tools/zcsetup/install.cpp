#include "install.h"
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "sample_data.h"

namespace zcsetup {

namespace {

// Owners of what the steps open: closed on every path.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() { if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};
struct FindHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FindHandle() { if (h != INVALID_HANDLE_VALUE) FindClose(h); }
};
struct ProductKey {       // opened through the library (ntregy_get_handle)
    HKEY k = nullptr;
    ~ProductKey() { if (k) ntregy_close_key(k); }
};
struct Key {
    HKEY k = nullptr;
    ~Key() { if (k) RegCloseKey(k); }
};
struct Library {
    HMODULE m = nullptr;
    ~Library() { if (m) FreeLibrary(m); }
};
template <typename T>
struct Com {
    T *p = nullptr;
    ~Com() { if (p) p->Release(); }
};

const char kVersion[] = "7.1.1.2";
const char kManifest[] = "zcsetup-uninstall.txt";
const char kDoctorClsid[] = "CLSID\\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";

// The payload: components with the files they install (below the target)
// and where the files come from (this program's own folder).
struct PayloadComponent {
    const char *name;
    const char *archive;
    std::vector<const char *> files;     // a trailing backslash: a folder
};
const PayloadComponent kComponents[] = {
    {"Zelcor programs", "programs", {"varuzav.dll", "liborventks.dll", "zcadmin.exe", "testsvc.exe", "resdll\\"}},
    {"Configuration doctor", "doctor", {"zcdoc.dll"}},
    {"Sample data", "samples", {}},
};

// The shortcuts: label, program (below the target), arguments, the list
// (0 programs, 1 documents), the component, the start-menu folder (0 the
// product's, 1 the administration one).
struct Shortcut {
    const char *label, *program, *arguments;
    int kind;
    const char *component;
    int folder;
};
const Shortcut kShortcuts[] = {
    {"Zelcor Admin", "zcadmin.exe", "--help", 0, "Zelcor programs", 0},
    {"Configuration Doctor", "zcadmin.exe", "doctor analyse", 0, "Configuration doctor", 1},
    {"Sample Data", "samples", "", 1, "Sample data", 0},
};

std::string error_text(DWORD code) {
    char buf[512] = "";
    varuzav_get_error_string(buf, sizeof buf, code);
    buf[sizeof buf - 1] = '\0';
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s + " (error " + std::to_string(code) + ")";
}

std::string answer(DWORD code) { return code == 0 ? "0 (success)" : error_text(code); }

std::string product_path() {
    const char *k = ntregy_get_common_key();
    return k[0] == '\\' ? k + 1 : k;
}

bool machine_key_exists(const std::string &path) {
    ProductKey k;
    return ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &k.k) == ERROR_SUCCESS;
}

std::string exe_dir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n < MAX_PATH ? n : 0);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

bool exists(const std::string &p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
bool is_dir(const std::string &p) {
    DWORD a = GetFileAttributesA(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// An account or group name the security system resolves.
bool resolves(const std::string &name) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    char domain[256];
    DWORD domain_size = sizeof domain;
    SID_NAME_USE use;
    return LookupAccountNameA(nullptr, name.c_str(), sid, &sid_size, domain, &domain_size, &use) != 0;
}

// DOMAIN\name into the library's domain and name arguments ("." without a
// domain).
void split_name(const std::string &full, std::string *domain, std::string *name) {
    size_t slash = full.find('\\');
    if (slash == std::string::npos) {
        *domain = ".";
        *name = full;
    } else {
        *domain = full.substr(0, slash);
        *name = full.substr(slash + 1);
    }
}

std::string size_text(DWORD low, LONG high) {
    char buf[64] = "";
    varuzav_formatsize(low, high, buf);
    return buf;
}

// The system's shared profile folder is what the password test needs: the
// platform's answer when it has none (a stub that fails without an error).
bool platform_has_profile_directory() {
    Library userenv;
    userenv.m = LoadLibraryExA("userenv.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!userenv.m) return false;
    using Fn = BOOL(WINAPI *)(LPSTR, LPDWORD);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(userenv.m, "GetAllUsersProfileDirectoryA")));
    char dir[MAX_PATH] = "";
    DWORD size = sizeof dir;
    return fn && fn(dir, &size) && dir[0];
}

// A password from standard input: one line, without echo on a console.
bool read_password(std::string *out) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    bool console = GetConsoleMode(in, &mode) != 0;
    if (console) {
        std::fprintf(stderr, "Password of the service account: ");
        SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
    }
    out->clear();
    bool got = false;
    for (;;) {
        char c;
        DWORD n = 0;
        if (!in || in == INVALID_HANDLE_VALUE || !ReadFile(in, &c, 1, &n, nullptr) || n == 0) break;
        got = true;
        if (c == '\n') break;
        if (c != '\r') *out += c;
        if (out->size() > 1023) break;
    }
    if (console) {
        SetConsoleMode(in, mode);
        std::fprintf(stderr, "\n");
    }
    return got;
}

bool write_file(const std::string &path, const std::string &text) {
    Handle f;
    f.h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    return WriteFile(f.h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) && n == text.size();
}

std::string read_file(const std::string &path, bool *ok) {
    *ok = false;
    Handle f;
    f.h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f.h, buf, sizeof buf, &n, nullptr) && n > 0 && text.size() < (1u << 20)) text.append(buf, n);
    *ok = true;
    return text;
}

// The files of a tree, relative to its root, and its folders (parents
// first).
void list_tree(const std::string &root, const std::string &rel, std::vector<std::string> *files,
               std::vector<std::string> *dirs) {
    WIN32_FIND_DATAA fd;
    std::string here = rel.empty() ? root : root + "\\" + rel;
    FindHandle find;
    find.h = FindFirstFileA((here + "\\*").c_str(), &fd);
    if (find.h == INVALID_HANDLE_VALUE) return;
    do {
        std::string n = fd.cFileName;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "\\" + n;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            dirs->push_back(r);
            list_tree(root, r, files, dirs);
        } else {
            files->push_back(r);
        }
    } while (FindNextFileA(find.h, &fd));
}

bool copy_tree(const std::string &from, const std::string &to) {
    CreateDirectoryA(to.c_str(), nullptr);
    std::vector<std::string> files, dirs;
    list_tree(from, "", &files, &dirs);
    for (const std::string &d : dirs) CreateDirectoryA((to + "\\" + d).c_str(), nullptr);
    for (const std::string &f : files)
        if (!CopyFileA((from + "\\" + f).c_str(), (to + "\\" + f).c_str(), FALSE)) return false;
    return true;
}

// The common programs folder of the start menu.
std::string programs_folder() {
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path))) return std::string();
    return path;
}

HRESULT make_link(const std::string &link, const std::string &program, const std::string &args,
                  const std::string &workdir) {
    Com<IShellLinkA> sl;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void **>(&sl.p));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = sl.p->SetPath(program.c_str()))) return hr;
    if (!args.empty() && FAILED(hr = sl.p->SetArguments(args.c_str()))) return hr;
    if (FAILED(hr = sl.p->SetWorkingDirectory(workdir.c_str()))) return hr;
    Com<IPersistFile> pf;
    if (FAILED(hr = sl.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&pf.p)))) return hr;
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH) == 0) return E_INVALIDARG;
    return pf.p->Save(wide, TRUE);
}

// This program again with one of its helper arguments, waited for: its exit
// code, or the error that kept it from running.
DWORD run_helper(const char *argument) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return ERROR_BUFFER_OVERFLOW;
    std::string cmd = "\"" + std::string(self, n) + "\" " + argument;
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return GetLastError();
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    if (WaitForSingleObject(process.h, 60000) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    DWORD code = 1;
    GetExitCodeProcess(process.h, &code);
    return code;
}

std::string hex(HRESULT hr) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(hr));
    return b;
}

// A machine value of the product root as it was before, to put back.
struct SavedValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

SavedValue save_value(const std::string &name) {
    SavedValue v;
    ProductKey k;
    if (ntregy_get_handle(HKEY_LOCAL_MACHINE, product_path().c_str(), KEY_QUERY_VALUE, &k.k) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    if (RegQueryValueExA(k.k, name.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.data.resize(size + 2);
        if (RegQueryValueExA(k.k, name.c_str(), nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS) {
            v.data.resize(size);
            v.present = true;
        }
    }
    return v;
}

DWORD restore_value(const std::string &name, const SavedValue &v) {
    if (!v.present) {
        LONG rc = ntregy_del_value(HKEY_LOCAL_MACHINE, product_path().c_str(), name.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? 0 : static_cast<DWORD>(rc);
    }
    return static_cast<DWORD>(ntregy_create_value(HKEY_LOCAL_MACHINE, product_path().c_str(), name.c_str(),
                                                  v.data.data(), static_cast<DWORD>(v.data.size()), v.type,
                                                  nullptr));
}

} // namespace

// ---------------------------------------------------------------------------

Installer::Installer(std::string target, Answers answers)
    : target_(std::move(target)), bin_dir_(exe_dir()), answers_(std::move(answers)) {
    while (target_.size() > 3 && (target_.back() == '\\' || target_.back() == '/')) target_.pop_back();
}

Installer::~Installer() {
    answers_.wipe_password();
    if (!staging_root_.empty()) remove_tree(staging_root_);
}

void Installer::step(const std::string &name, const std::string &result) {
    std::printf("%-28s %s\n", name.empty() ? "" : (name + ":").c_str(), result.c_str());
    std::fflush(stdout);
}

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
    for (const PayloadComponent &c : kComponents) {
        DWORD size = 0;
        for (const char *f : c.files) {
            std::string p = bin_dir_ + f;
            if (p.back() == '\\') {
                p.pop_back();
                DWORD s = varuzav_sizedir_recurse(p.c_str());
                if (s != static_cast<DWORD>(-1)) size += s;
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
    for (const PayloadComponent &c : kComponents) {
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

// ---------------------------------------------------------------------------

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
                const char *keys[] = {"Software\\Orvent\\Zelcor\\CurrentVersion", "Software\\Orvent\\Zelcor",
                                      "Software\\Orvent"};
                for (const char *k : keys)
                    if (RegDeleteKeyA(HKEY_CURRENT_USER, k) != ERROR_SUCCESS) break;   // stops at one in use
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
        size_t pos = 0;
        while (had && pos < earlier.size()) {
            size_t eol = earlier.find('\n', pos);
            std::string line = earlier.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            pos = eol == std::string::npos ? earlier.size() : eol + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            bool known = line.empty();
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

// ---------------------------------------------------------------------------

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
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? text.size() : eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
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
    auto say = [](const std::string &what, const std::string &result) {
        std::printf("%-28s %s\n", (what + ":").c_str(), result.c_str());
        std::fflush(stdout);
    };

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
        const char *keys[] = {"Software\\Orvent\\Zelcor\\CurrentVersion", "Software\\Orvent\\Zelcor",
                              "Software\\Orvent"};
        for (const char *k : keys)
            if (RegDeleteKeyA(HKEY_CURRENT_USER, k) != ERROR_SUCCESS) break;
        Key k;
        bool gone = RegOpenKeyExA(HKEY_CURRENT_USER, keys[0], 0, KEY_READ, &k.k) != ERROR_SUCCESS;
        say("Per-user product key", gone ? "removed" : "still there");
        if (!gone) left.push_back(std::string("HKEY_CURRENT_USER\\") + keys[0]);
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
