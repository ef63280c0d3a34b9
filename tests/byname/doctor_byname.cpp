// The configuration doctor end to end, from a program that has only the
// DLL's exported names: the real zcdoc.dll registered through
// varuzav_update_zcdoc, an analysis of a deliberately broken installation
// (no per-user product key, no access for the product group on the product
// key), the problem view in the doctor page's own dialog, two repairs (one
// from the context menu, one through the fix button and its repair window),
// the saved analysis, and the registration reverted. Screenshots of the page
// before and after go to screenshots\doctor_page*.png.
#include "byname.h"
#include "vztest.h"
#include "dialog_kit.h"
#include "png_file.h"
#include <aclapi.h>
#include <objidl.h>
#include <sddl.h>
#include <cstdio>
#include <cstring>

namespace {

const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";
const char kClass[] = "CLSID\\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";
const char *kServices[] = {"Brkd", "VoziRov", "Lyfs", "zccredmgr"};

// The machine's class keys, where the doctor's registration lives (this
// program's own registry view).
HKEY classes() {
    static HKEY key = [] {
        HKEY k = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr);
        return k;
    }();
    return key;
}
enum { kPlaceholder = 1001, kPrint = 1002, kFix = 1003, kNext = 1004, kFinish = 1005 };
const UINT kFixCommand = 32771;

int g_failures = 0;
#define E2E_CHECK(cond)                                                            \
    do {                                                                           \
        if (!(cond)) {                                                             \
            ++g_failures;                                                          \
            std::printf("check failed at line %d: %s\n", __LINE__, #cond);        \
        }                                                                          \
    } while (0)

using analysis_fn = int (*)(void **);
using view_fn = void (*)(void *, HWND, int, int, int, int, int, const char *);
using save_fn = void (*)(void *, const char *);
using update_fn = int (*)(const char *, const char *);
using revert_fn = void (*)(void);

// The installer's own procedure for the page: it handles nothing.
INT_PTR CALLBACK installer_page_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The doctor page from the language resource library, without its caption
// (a dialog without one is destroyed without delay).
HWND create_doctor_page() {
    HMODULE res = LoadLibraryExA((vzt::self_dir() + "resdll\\varuzav_en.rsc").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    if (!res) return nullptr;
    HRSRC r = FindResourceA(res, MAKEINTRESOURCEA(130), reinterpret_cast<LPCSTR>(RT_DIALOG));
    HWND h = nullptr;
    if (r) {
        DWORD size = SizeofResource(res, r);
        const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(res, r)));
        std::vector<BYTE> copy(data, data + size);
        DWORD style;
        std::memcpy(&style, copy.data() + 12, 4);      // DIALOGEX: the style after version, help ID, ex-style
        style &= ~(WS_CAPTION | DS_MODALFRAME | WS_SYSMENU);
        style |= WS_BORDER;
        std::memcpy(copy.data() + 12, &style, 4);
        h = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                       reinterpret_cast<LPCDLGTEMPLATEA>(copy.data()), nullptr,
                                       &installer_page_proc, 0);
        if (h) {
            SetWindowTextA(h, "Zelcor Configuration Doctor");
            SetWindowPos(h, HWND_TOP, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
    }
    FreeLibrary(res);
    return h;
}

std::vector<HWND> items_of(HWND view) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(view, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

HWND find_view(HWND host) {
    for (HWND c = GetWindow(host, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 0 && GetWindow(c, GW_CHILD)) return c;
    return nullptr;
}

// Answers the context menu with a command, and the repair window with OK.
struct Answers {
    HWND host = nullptr;
    UINT command = 0;
    bool menu_seen = false, repair_window_seen = false;
};
Answers g_answers;

void CALLBACK answer(HWND, UINT, UINT_PTR, DWORD) {
    if (HWND menu = FindWindowW(L"#32768", nullptr)) {
        if (IsWindowVisible(menu) && g_answers.command) {
            g_answers.menu_seen = true;
            EndMenu();
            PostMessageW(g_answers.host, WM_COMMAND, g_answers.command, 0);
            g_answers.command = 0;
        }
    }
    if (HWND box = FindWindowA(nullptr, "Zelcor Doctor")) {
        g_answers.repair_window_seen = true;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
}

bool group_has_full_access(PSID group) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, READ_CONTROL | vzt::reg_view(HKEY_LOCAL_MACHINE, kRoot),
                      &key) != ERROR_SUCCESS)
        return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool found = false;
    if (GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &sd) == ERROR_SUCCESS) {
        for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE *ace = nullptr;
            if (GetAce(dacl, i, reinterpret_cast<void **>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                EqualSid(&ace->SidStart, group) && (ace->Mask & KEY_ALL_ACCESS) == KEY_ALL_ACCESS)
                found = true;
        }
        LocalFree(sd);
    }
    RegCloseKey(key);
    return found;
}

std::string saved_report(const std::string &path) {
    std::wstring wide(path.begin(), path.end());
    IStorage *stg = nullptr;
    std::string text;
    if (StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg) != S_OK)
        return text;
    IStream *s = nullptr;
    if (stg->OpenStream(L"Report", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s) == S_OK) {
        char buf[4096];
        ULONG got = 0;
        while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got) text.append(buf, got);
        s->Release();
    }
    stg->Release();
    return text;
}

void screenshot(HWND host, const char *name) {
    RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    vzt::pump();
    E2E_CHECK(vzt::save_window_png(host, vzt::screenshot_dir() + name));
}

VZT_CHILD(doctor_end_to_end) {
    (void)args;
    auto analysis = byname::fn<analysis_fn>("varuzav_do_zcdoctor_analysis");
    auto view_of = byname::fn<view_fn>("varuzav_create_zcd_problem_view");
    auto save = byname::fn<save_fn>("varuzav_save_zcdoctor_analysis");
    auto update = byname::fn<update_fn>("varuzav_update_zcdoc");
    auto revert = byname::fn<revert_fn>("varuzav_revert_zcdoc");
    if (!analysis || !view_of || !save || !update || !revert) return 3;
    // No registration of the component before this one.
    vzt::reg_delete_tree(classes(), kClass);
    for (const char *k : {"ZCDoctor7.1", "ZCDoctor"}) vzt::reg_delete_tree(classes(), k);

    // The installation: machine key with its data directory and the product
    // group (BUILTIN\Users, by SID text), the services; the per-user key is
    // missing and the group has no access on the machine key.
    vzt::TempDir data;
    CreateDirectoryA((data.path() + "\\var").c_str(), nullptr);
    CreateDirectoryA((data.path() + "\\var\\cache").c_str(), nullptr);
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "HostData", data.path());
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorGroupName", "S-1-5-32-545");
    vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorMajorVersion", "7.1.1.2");   // the installed library's
    vzt::reg_delete_tree(HKEY_CURRENT_USER, kRoot);
    PSID users = nullptr;
    ConvertStringSidToSidA("S-1-5-32-545", &users);
    E2E_CHECK(!group_has_full_access(users));
    std::vector<std::string> created;
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    for (const char *name : kServices) {
        SC_HANDLE s = CreateServiceA(scm, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                     SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                     "C:\\windows\\system32\\notepad.exe", nullptr, nullptr, nullptr,
                                     nullptr, nullptr);
        if (s) {
            created.push_back(name);
            CloseServiceHandle(s);
        }
    }

    int rc = 0;
    E2E_CHECK(update("7.1", vzt::self_dir().c_str()) == 1);
    void *doctor = nullptr;
    int problem = analysis(&doctor);
    E2E_CHECK(doctor != nullptr);
    E2E_CHECK(problem != 0);
    HWND host = create_doctor_page();
    E2E_CHECK(host != nullptr);
    if (doctor && host) {
        view_of(doctor, host, kPlaceholder, kPrint, kFix, kNext, kFinish, "C:\\help\\zelcor.chm");
        vzt::pump();
        HWND view = find_view(host);
        E2E_CHECK(view != nullptr);
        std::vector<HWND> items = view ? items_of(view) : std::vector<HWND>();
        std::printf("problems shown: %zu\n", items.size());
        E2E_CHECK(items.size() == 2);     // the per-user key and the access
        screenshot(host, "doctor_page.png");
        g_answers.host = host;
        UINT_PTR timer = SetTimer(nullptr, 0, 40, answer);
        if (items.size() == 2) {
            // The product key through the context menu.
            SetFocus(items[0]);
            E2E_CHECK(IsWindowEnabled(GetDlgItem(host, kFix)));
            g_answers.command = kFixCommand;
            SendMessageW(view, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(items[0]), MAKELPARAM(4, 4));
            vzt::pump_until([] { return g_answers.command == 0; }, 5000);
            vzt::pump();
            E2E_CHECK(g_answers.menu_seen);
            E2E_CHECK(vzt::reg_key_exists(HKEY_CURRENT_USER, kRoot));
            E2E_CHECK(!IsWindowEnabled(GetDlgItem(host, kFix)));
            E2E_CHECK(LOWORD(SendMessageW(host, DM_GETDEFID, 0, 0)) == kNext);   // one remains

            // The access through the fix button and its repair window.
            SetFocus(items[1]);
            E2E_CHECK(IsWindowEnabled(GetDlgItem(host, kFix)));
            SendMessageW(host, WM_COMMAND, MAKEWPARAM(kFix, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(host, kFix)));
            vzt::pump();
            E2E_CHECK(g_answers.repair_window_seen);
            E2E_CHECK(group_has_full_access(users));
            E2E_CHECK(LOWORD(SendMessageW(host, DM_GETDEFID, 0, 0)) == kFinish);  // none remain
            // Where the focus goes once the repair window has closed is the
            // display server's activation (without a window manager under
            // Xvfb it may go nowhere); the scripted view tests check that
            // the done button gets it.
            E2E_CHECK((GetWindowLongW(GetDlgItem(host, kFinish), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON);
        }
        KillTimer(nullptr, timer);
        screenshot(host, "doctor_page_fixed.png");
        DestroyWindow(host);
        vzt::pump();
        const std::string path = data.file("analysis.zcd");
        save(doctor, path.c_str());
        std::string report = saved_report(path);
        E2E_CHECK(report.find("Access\tAccess: the product group on the product key\tproblem\t1") !=
                  std::string::npos);
        E2E_CHECK(report.find("Registry\tRegistry: the product key\tproblem\t1") != std::string::npos);
    }
    revert();
    E2E_CHECK(!vzt::reg_key_exists(classes(), kClass));
    for (const std::string &name : created) {
        SC_HANDLE s = OpenServiceA(scm, name.c_str(), DELETE);
        if (s) {
            DeleteService(s);
            CloseServiceHandle(s);
        }
    }
    CloseServiceHandle(scm);
    LocalFree(users);
    if (g_failures) rc = 1;
    return rc;
}

TEST(DoctorByName, RealComponentRepairsABrokenInstallationInItsOwnPage) {
    vzt::RegistrySandbox sandbox;
    HANDLE reg = CreateMutexA(nullptr, FALSE, "Local\\vzt-zcdoc-registration");
    WaitForSingleObject(reg, 60000);
    vzt::ChildResult r = vzt::run_child("doctor_end_to_end");
    ReleaseMutex(reg);
    CloseHandle(reg);
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_FALSE(r.timed_out);
}

} // namespace

namespace {

std::string zcadmin() { return "\"" + vzt::self_dir() + "zcadmin.exe\""; }
// This program's directory as an argument (no backslash before the quote).
std::string bin_arg() {
    std::string d = vzt::self_dir();
    d.pop_back();
    return "\"" + d + "\"";
}

TEST(DoctorByName, ZcadminRegistersAnalysesSavesAndReverts) {
    vzt::RegistrySandbox sandbox;
    HANDLE reg = CreateMutexA(nullptr, FALSE, "Local\\vzt-zcdoc-registration");
    WaitForSingleObject(reg, 60000);
    vzt::reg_delete_tree(classes(), kClass);
    for (const char *k : {"ZCDoctor7.1", "ZCDoctor"}) vzt::reg_delete_tree(classes(), k);

    vzt::ChildResult r = vzt::run_command(zcadmin() + " doctor analyse");
    EXPECT_EQ(r.exit_code, 1u) << r.output;       // not registered: no component
    r = vzt::run_command(zcadmin() + " doctor register " + bin_arg() + " 7.1 --revert --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_FALSE(vzt::reg_key_exists(classes(), kClass)) << "registered and reverted in one run";

    r = vzt::run_command(zcadmin() + " doctor register " + bin_arg() + " 7.1 --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(zcadmin() + " doctor analyse");
    EXPECT_EQ(r.exit_code, 1u) << r.output;       // the sandbox has no product key
    EXPECT_NE(r.output.find("Registry\r\n  PROBLEM Registry: the product key"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Access"), std::string::npos);
    vzt::TempDir dir;
    r = vzt::run_command(zcadmin() + " doctor save \"" + dir.file("a.zcd") + "\"");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(GetFileAttributesA(dir.file("a.zcd").c_str()), INVALID_FILE_ATTRIBUTES) << r.output;
    r = vzt::run_command(zcadmin() + " doctor register " + bin_arg() + " 6.0 --yes");
    EXPECT_EQ(r.exit_code, 1u) << "a newer version is registered: " << r.output;
    r = vzt::run_command(zcadmin() + " doctor bogus");
    EXPECT_EQ(r.exit_code, 2u);

    vzt::reg_delete_tree(classes(), kClass);
    for (const char *k : {"ZCDoctor7.1", "ZCDoctor"}) vzt::reg_delete_tree(classes(), k);
    ReleaseMutex(reg);
    CloseHandle(reg);
}

} // namespace
