// zcsetup: the demo installer of the Zelcor pages. It walks the user through
// welcome, licence agreement, components, start-menu shortcuts, the copy of
// a sample tree and a summary.
//
//   zcsetup                    the installer, with a user
//   zcsetup --screenshots DIR  every page without a user, one PNG per page
//   zcsetup --unattended TARGET [--answers FILE]
//                              the install into TARGET, its pages shown and
//                              advanced by the program, each step printed
//   zcsetup --uninstall TARGET the removal of an install, from its record
//   zcsetup --help | --version
//
// Exit codes: 0 done, 1 failed (the reason printed), 2 bad arguments or
// answers, 3 no window, 4 an install record that someone else than the
// administrators may write (refused: nothing changed).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "answers.h"
#include "install_support.h"
#include "sample_data.h"
#include "setup_log.h"
#include "varuzav.h"
#include "wizard.h"

namespace {

// A program of the window subsystem has no console: take the caller's, if
// it has one, for the lines this program prints.
void attach_output() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

const char kUsage[] =
    "usage: zcsetup [--screenshots DIR | --unattended TARGET [--answers FILE] | --uninstall TARGET]\n"
    "       zcsetup --help | --version\n";

int usage() {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
}

int help() {
    std::printf("%s", kUsage);
    std::printf(
        "\n"
        "Installs the Zelcor product %s.\n"
        "\n"
        "  (no arguments)              the setup wizard, with a user: Back, Next and\n"
        "                              Cancel (Esc), Alt+letter for a page's controls\n"
        "  --unattended TARGET         the install into TARGET without a user: every\n"
        "                              page shown and advanced by the program, each\n"
        "                              step printed with its result; TARGET is a full\n"
        "                              path to a folder (X:\\folder or\n"
        "                              \\\\server\\share\\folder), not a drive's root\n"
        "  --answers FILE              with --unattended: the answers to the pages\n"
        "                              (key = value lines: components, shortcuts,\n"
        "                              start_menu_folder, admin_start_menu_folder,\n"
        "                              group, fallback_group, account, password,\n"
        "                              services; README.md, \"The installer's pages\n"
        "                              and zcsetup\", describes them); without a\n"
        "                              password answer the password is read as one\n"
        "                              line from standard input\n"
        "  --uninstall TARGET          removes the install in TARGET\n"
        "  --screenshots DIR           every page without a user, one PNG per page\n"
        "  --help, --version           this text; the version\n"
        "\n"
        "Exit codes: 0 done; 1 the install, uninstall or wizard failed or was\n"
        "cancelled (a failed install undoes what it did); 2 wrong arguments or\n"
        "answers (nothing changed); 3 no window (no display; nothing changed);\n"
        "4 an install record that others than the administrators may write\n"
        "(refused; nothing changed).\n"
        "\n"
        "Needs: administrator rights for --unattended and --uninstall; a display\n"
        "for the wizard, --unattended and --screenshots (Xvfb will do).\n"
        "\n"
        "Logs: every install and uninstall writes what it prints, with the time,\n"
        "to a new file in %%ProgramData%%\\Zelcor\\Logs, named first and last.\n",
        zcsetup::kVersion);
    return 0;
}

// What this installer offers, as the answers name it.
zcsetup::Catalogue catalogue() {
    zcsetup::Catalogue c;
    for (const zcsetup::PayloadComponent &p : zcsetup::kPayloadComponents) c.components.push_back(p.name);
    for (const zcsetup::Shortcut &s : zcsetup::kShortcuts) c.shortcuts.push_back({s.label, s.component});
    return c;
}

// The answers file: 0, or 2 with the reasons printed.
int load_answers(const std::string &path, zcsetup::Answers *answers) {
    if (path.empty()) return 0;
    if (zcsetup::is_device_path(path)) {
        std::fprintf(stderr, "zcsetup: the answers file %s is a device, not a file\n", path.c_str());
        return 2;
    }
    zcsetup::Handle f;
    f.h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "zcsetup: the answers file %s cannot be read (error %lu)\n", path.c_str(),
                     static_cast<unsigned long>(GetLastError()));
        return 2;
    }
    std::string text;
    char buf[4096];
    DWORD n = 0;
    bool too_big = false;
    while (ReadFile(f.h, buf, sizeof buf, &n, nullptr) && n > 0) {
        text.append(buf, n);
        if (text.size() > 65536) {
            too_big = true;
            break;
        }
    }
    SecureZeroMemory(buf, sizeof buf);
    if (too_big) {
        SecureZeroMemory(&text[0], text.size());
        std::fprintf(stderr, "zcsetup: the answers file %s is larger than 64 KiB\n", path.c_str());
        return 2;
    }
    std::vector<std::string> errors;
    bool ok = zcsetup::parse_answers(text, answers, &errors);
    SecureZeroMemory(&text[0], text.size());
    if (ok) errors = zcsetup::check_choices(*answers, catalogue());
    for (const std::string &e : errors) std::fprintf(stderr, "zcsetup: %s: %s\n", path.c_str(), e.c_str());
    return errors.empty() ? 0 : 2;
}

// The log of an install or uninstall, named first and last.
void begin_log(const char *kind) {
    std::string path, why = "it needs an administrator";
    if (varuzav_is_administrator() && zcsetup::open_log(kind, &path, &why)) zcsetup::say_out("Log:                         %s\n", path.c_str());
    else zcsetup::say_out("Log:                         not written: %s\n", why.c_str());
    std::fflush(stdout);
}

void end_log() {
    if (!zcsetup::log_path().empty()) zcsetup::say_out("The log of this run is %s.\n", zcsetup::log_path().c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    attach_output();
    // The uninstall's helper: flushes the machine's shared memory and ends
    // (so that the area is mapped only for its lifetime).
    if (argc == 2 && std::strcmp(argv[1], "--flush-shared-memory") == 0)
        return static_cast<int>(zcsteps::run_helper_here(zcsteps::Helper::FlushSharedMemory));
    // The install's helper: the identity tables, made by a process that
    // starts with the finished configuration. 0 when the machine's tables
    // exist afterwards.
    if (argc == 2 && std::strcmp(argv[1], "--init-identity") == 0)
        return static_cast<int>(zcsteps::run_helper_here(zcsteps::Helper::InitIdentity));
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                      std::strcmp(argv[1], "/?") == 0))
        return help();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zcsetup %s\n", zcsetup::kVersion);
        return 0;
    }
    // A mode given is a mode chosen, even with an empty value (an unset
    // variable in a script): it never falls back to the wizard.
    std::string shots, target, answers_file, remove;
    bool has_shots = false, has_target = false, has_answers = false, has_remove = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) shots = argv[++i], has_shots = true;
        else if (std::strcmp(argv[i], "--unattended") == 0 && i + 1 < argc) target = argv[++i], has_target = true;
        else if (std::strcmp(argv[i], "--answers") == 0 && i + 1 < argc) answers_file = argv[++i], has_answers = true;
        else if (std::strcmp(argv[i], "--uninstall") == 0 && i + 1 < argc) remove = argv[++i], has_remove = true;
        else return usage();
    }
    int modes = has_shots + has_target + has_remove;
    if (modes > 1 || (has_answers && !has_target)) return usage();
    for (const std::string *t : {&target, &remove}) {
        if (t == &target ? !has_target : !has_remove) continue;
        std::string why = zcsetup::check_target(*t);
        if (!why.empty()) {
            std::fprintf(stderr, "zcsetup: %s\n", why.c_str());
            return 2;
        }
    }
    if (has_shots && shots.empty()) return usage();
    if (has_answers && answers_file.empty()) {
        std::fprintf(stderr, "zcsetup: --answers needs a file name\n");
        return 2;
    }
    zcsetup::Answers answers;
    if (int rc = load_answers(answers_file, &answers)) {
        answers.wipe_password();
        return rc;
    }
    if (!remove.empty()) {
        HRESULT com = CoInitialize(nullptr);
        begin_log("uninstall");
        int rc = zcsetup::uninstall(remove);
        end_log();
        if (SUCCEEDED(com)) CoUninitialize();
        return rc;
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    // The agreement's rich edit, from the system directory only.
    HMODULE riched = LoadLibraryExA("riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HRESULT com = CoInitialize(nullptr);

    int rc;
    {
        zcsetup::SampleData data;
        std::string why;
        if (!data.create(&why)) {
            std::fprintf(stderr, "zcsetup: %s\n", why.c_str());
            rc = 1;
        } else {
            if (!target.empty()) {
                begin_log("install");
                zcsetup::Installer installer(target, answers);
                answers.wipe_password();
                zcsetup::Wizard wizard(data, &installer, &answers);
                rc = wizard.run_unattended();
                end_log();
            } else {
                zcsetup::Wizard wizard(data);
                rc = shots.empty() ? wizard.run() : wizard.run_screenshots(shots);
                if (rc == 0) std::printf("%s", wizard.summary().c_str());
                else if (shots.empty()) std::printf("Setup was cancelled.\n");
            }
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    if (riched) FreeLibrary(riched);
    return rc;
}
