#include "wizard.h"
#include <commctrl.h>
#include <shlobj.h>
#include <unknwn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "install.h"
#include "install_support.h"
#include "png_capture.h"
#include "resource.h"
#include "setup_log.h"

namespace zcsetup {

namespace {

struct PageInfo {
    int dialog;
    const char *title;
    const char *subtitle;
    const char *file;
};
const PageInfo kPages[kPageCount] = {
    {IDD_WELCOME, "Welcome", "The Zelcor setup program", "1-welcome"},
    {IDD_AGREEMENT, "Licence agreement", "Please read the terms before you go on", "2-agreement"},
    {IDD_COMPONENTS, "Components", "Choose what to install; the sizes are the space each one needs", "3-components"},
    {IDD_STARTMENU, "Start menu", "Choose the shortcuts to create", "4-startmenu"},
    {IDD_TARGET, "Folders", "Choose where the files and the shortcuts go", "5-target"},
    {IDD_COPY, "Installing", "The files are copied to the target directory", "6-copy"},
    {IDD_DOCTOR, "Configuration check", "The doctor's findings; right-click a problem to fix or undo it", "7-doctor"},
    {IDD_FINISH, "Finished", "Setup is complete", "8-finish"},
};

std::string text_of(HWND w, int id) {
    char buf[1024] = "";
    GetDlgItemTextA(w, id, buf, sizeof buf);
    return buf;
}

std::string crlf(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void pump_for(DWORD ms) {
    DWORD start = GetTickCount();
    do {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

// The doctor page's context menu, saved while it is open: a right click
// on the first problem opens it; a timer running inside the menu's loop
// saves the frame, with the pointer drawn where the click was, and closes
// the menu.
struct MenuShot {
    HWND frame;
    std::string path;
    POINT at;
    bool done = false, saved = false;
    std::string why = "the menu did not open";
};
MenuShot *g_menu_shot = nullptr;

void CALLBACK menu_shot_timer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND menu = FindWindowA("#32768", nullptr);
    MenuShot *shot = g_menu_shot;
    if (!shot || !menu || !IsWindowVisible(menu)) return;
    KillTimer(nullptr, id);
    shot->why.clear();
    shot->saved = save_window_png(shot->frame, shot->path, &shot->why, &shot->at);
    shot->done = true;
    EndMenu();
}

// The service account's password, typed into a dialog of its own: the
// text goes to the installer (in memory only) and is wiped here and in the
// edit control; Cancel leaves the installer without one.
INT_PTR CALLBACK password_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        auto *installer = reinterpret_cast<Installer *>(lp);
        std::string prompt = "The services run as " + installer->service_account() +
                             ". Type its password: it is tested before anything is installed, and written neither to "
                             "the log nor to a file.";
        SetDlgItemTextA(dlg, IDC_PW_PROMPT, prompt.c_str());
        SendDlgItemMessageA(dlg, IDC_PW_EDIT, EM_LIMITTEXT, kMaxPassword, 0);
        return TRUE;      // the focus on the password
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            auto *installer = reinterpret_cast<Installer *>(GetWindowLongPtrA(dlg, DWLP_USER));
            std::vector<char> text(kMaxPassword + 2, '\0');
            UINT n = GetDlgItemTextA(dlg, IDC_PW_EDIT, text.data(), static_cast<int>(text.size()));
            if (n <= kMaxPassword) installer->set_password(text.data());
            SecureZeroMemory(text.data(), text.size());
            SetDlgItemTextA(dlg, IDC_PW_EDIT, "");
            EndDialog(dlg, n <= kMaxPassword ? IDOK : IDCANCEL);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            SetDlgItemTextA(dlg, IDC_PW_EDIT, "");
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// Why no menu shot is taken where the analysis found nothing: no failure.
const char kNoProblemToClick[] = "skipped: the doctor found no problem to click";

bool save_menu_shot(HWND frame, HWND page, const std::string &path, std::string *why) {
    HWND area = nullptr;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 0 && GetWindow(c, GW_CHILD)) area = c;
    HWND problem = area ? GetWindow(area, GW_CHILD) : nullptr;
    if (!problem) {
        *why = kNoProblemToClick;
        return false;
    }
    RECT r;
    GetWindowRect(problem, &r);
    MenuShot shot{frame, path, POINT{r.left + 60, r.top + 12}};
    g_menu_shot = &shot;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, menu_shot_timer);
    SetCursorPos(shot.at.x, shot.at.y);
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    SendInput(2, in, sizeof in[0]);
    DWORD start = GetTickCount();
    while (!shot.done && GetTickCount() - start < 3000) pump_for(20);
    KillTimer(nullptr, timer);
    g_menu_shot = nullptr;
    *why = shot.why;
    return shot.saved;
}

// A window a repair opens to ask a person (the screenshots have none):
// closed, so that the repair is declined.
void CALLBACK close_repair_window(HWND, UINT, UINT_PTR, DWORD) {
    GUITHREADINFO gi = {};
    gi.cbSize = sizeof gi;
    HWND active = GetGUIThreadInfo(GetCurrentThreadId(), &gi) ? gi.hwndActive : nullptr;
    if (active && GetWindow(active, GW_OWNER)) PostMessageA(active, WM_COMMAND, IDCANCEL, 0);
}

// The first problem fixed with the page's Fix button, as a user's click on
// it and then on Fix would: false when there is none to fix.
bool fix_first_problem(HWND page) {
    HWND area = nullptr;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 0 && GetWindow(c, GW_CHILD)) area = c;
    HWND problem = area ? GetWindow(area, GW_CHILD) : nullptr;
    HWND fix = GetDlgItem(page, IDC_DOC_FIX);
    if (!problem || !fix) return false;
    SetFocus(problem);
    pump_for(50);
    if (!IsWindowEnabled(fix)) return false;
    UINT_PTR timer = SetTimer(nullptr, 0, 500, close_repair_window);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_DOC_FIX, BN_CLICKED), reinterpret_cast<LPARAM>(fix));
    KillTimer(nullptr, timer);
    SetFocus(problem);          // the repaired problem shown as the current one
    return true;
}

} // namespace

Wizard::Wizard(const SampleData &data, Installer *installer, const Answers *answers)
    : data_(data), installer_(installer) {
    Answers defaults;
    const Answers &a = answers ? *answers : defaults;
    menu_folder_ = a.start_menu_folder;
    admin_folder_ = a.admin_start_menu_folder;
    target_ = installer_ ? installer_->target() : data_.target();
    // One catalogue for both ways of installing: the install's own
    // components and shortcuts (the demo without an installer offers them
    // too, and copies its sample tree).
    varuzav_sma_create_handle(&menu_);
    if (installer_) {
        installer_->fill_catalogue();
        installer_->add_shortcut_items(menu_);
        return;
    }
    Installer catalogue("", a);
    catalogue.fill_catalogue();
    catalogue.add_shortcut_items(menu_);
}

Wizard::~Wizard() {
    if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
    close_doctor(false);
    if (doctor_registered_) varuzav_revert_zcdoc();
    if (title_font_) DeleteObject(title_font_);
    varuzav_sma_destroy_handle(menu_);
}

bool Wizard::create_frame() {
    frame_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_FRAME), nullptr,
                                frame_proc, reinterpret_cast<LPARAM>(this));
    if (!frame_) return false;
    LOGFONTA lf = {};
    HFONT base = reinterpret_cast<HFONT>(SendMessageA(frame_, WM_GETFONT, 0, 0));
    if (base && GetObjectA(base, sizeof lf, &lf)) {
        lf.lfWeight = FW_BOLD;
        title_font_ = CreateFontIndirectA(&lf);
        SendDlgItemMessageA(frame_, IDC_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(title_font_), FALSE);
    }
    show(kWelcome);
    ShowWindow(frame_, SW_SHOW);
    UpdateWindow(frame_);
    focus_first();
    return true;
}

void Wizard::show(int index) {
    if (page_) DestroyWindow(page_);
    page_ = nullptr;
    index_ = index;
    const PageInfo &info = kPages[index];
    SetDlgItemTextA(frame_, IDC_TITLE, info.title);
    SetDlgItemTextA(frame_, IDC_SUBTITLE, info.subtitle);
    page_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(info.dialog), frame_,
                               page_proc, reinterpret_cast<LPARAM>(this));
    if (!page_) return;
    RECT area;
    GetWindowRect(GetDlgItem(frame_, IDC_PAGE_AREA), &area);
    MapWindowPoints(nullptr, frame_, reinterpret_cast<POINT *>(&area), 2);
    SetWindowPos(page_, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOACTIVATE);
    switch (index) {
    case kWelcome:
        varuzav_welcome(page_, IDC_WELCOME_TEXT, data_.bitmap().c_str());
        break;
    case kAgreement:
        varuzav_init_license_agreement(page_, IDC_LICENSE, data_.agreement().c_str());
        CheckDlgButton(page_, IDC_ACCEPT, accepted_ ? BST_CHECKED : BST_UNCHECKED);
        break;
    case kComponents:
        varuzav_comp_init_dialog(page_, IDC_COMPONENTS, IDC_COMP_CANCEL);
        SetDlgItemTextA(page_, IDC_COMP_INFO, "Select a component to see what it installs.");
        break;
    case kStartMenu: {
        // Shortcuts of components that will not be installed are offered greyed.
        varuzav_sma_reset_ds_components(menu_);
        char name[256];
        for (int got = varuzav_comp_first_component(0, 0, 1, name, nullptr, nullptr, nullptr, nullptr, nullptr);
             got; got = varuzav_comp_next_component(name, nullptr, nullptr, nullptr, nullptr, nullptr))
            if (!varuzav_comp_is_selected(name)) varuzav_sma_add_ds_component(menu_, name);
        varuzav_sma_init_dialog(page_, menu_, IDC_SMA_PROGRAMS, IDC_SMA_DOCS, 0);
        break;
    }
    case kTarget:
        SetDlgItemTextA(page_, IDC_TARGET_DIR, target_.c_str());
        SetDlgItemTextA(page_, IDC_TARGET_MENU, menu_folder_.c_str());
        SetDlgItemTextA(page_, IDC_TARGET_ADMIN, admin_folder_.c_str());
        if (installer_ && !user_) {
            // The install's folders come from its command line and answers.
            for (int id : {IDC_TARGET_DIR, IDC_TARGET_MENU, IDC_TARGET_ADMIN})
                SendDlgItemMessageA(page_, id, EM_SETREADONLY, TRUE, 0);
            EnableWindow(GetDlgItem(page_, IDC_TARGET_BROWSE), FALSE);
            SetDlgItemTextA(page_, IDC_TARGET_INFO, "These folders were given on the command line and in the answers.");
        } else {
            SetDlgItemTextA(page_, IDC_TARGET_INFO, "The folder is made if it does not exist.");
        }
        break;
    case kCopy:
        copy_done_ = false;
        copy_started_ = varuzav_start_copydir_progress(page_, IDC_COPY_BAR, IDC_COPY_FILE,
                                                       IDC_COPY_PERCENT, copy_source().c_str(),
                                                       copy_target().c_str(),
                                                       installer_ ? installer_->total_bytes() : data_.total_bytes()) != nullptr;
        if (!copy_started_) {
            copy_done_ = true;
            copy_code_ = ERROR_NOT_ENOUGH_MEMORY;
            SetDlgItemTextA(page_, IDC_COPY_STATUS, "The copy could not be started.");
            if (installer_) installer_->fail("the copy could not be started");
        }
        break;
    case kDoctor:
        open_doctor();
        break;
    case kFinish:
        SetDlgItemTextA(page_, IDC_SUMMARY, crlf(summary()).c_str());
        break;
    default:
        break;
    }
    // Focus rectangles and the accelerators' underlines always shown.
    SendMessageA(page_, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    ShowWindow(page_, SW_SHOW);
    update_buttons();
    focus_first();
}

// The page's first control takes the focus; a page with nothing to enter
// gives it to its default button (Next, or Cancel while Next waits).
void Wizard::focus_first() {
    if (!frame_ || !page_ || !IsWindowVisible(frame_)) return;
    HWND f = nullptr;
    switch (index_) {
    case kAgreement: f = GetDlgItem(page_, IDC_ACCEPT); break;
    case kComponents: f = GetDlgItem(page_, IDC_COMPONENTS); break;
    case kStartMenu: f = GetDlgItem(page_, IDC_SMA_PROGRAMS); break;
    case kTarget: f = GetDlgItem(page_, IDC_TARGET_DIR); break;
    case kDoctor: f = GetNextDlgTabItem(page_, nullptr, FALSE); break;
    default: break;
    }
    if (!f || !IsWindowEnabled(f) || !IsWindowVisible(f)) {
        HWND next = GetDlgItem(frame_, IDC_NEXT);
        f = IsWindowEnabled(next) ? next : GetDlgItem(frame_, IDCANCEL);
    }
    SendMessageA(frame_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(f), TRUE);
}

void Wizard::update_buttons() {
    bool busy = index_ == kCopy && !copy_done_;
    bool accepted = index_ != kAgreement || IsDlgButtonChecked(page_, IDC_ACCEPT) == BST_CHECKED;
    EnableWindow(GetDlgItem(frame_, IDC_BACK), index_ > kWelcome && index_ < kCopy);
    EnableWindow(GetDlgItem(frame_, IDC_NEXT), !busy && accepted);
    // An install's copy runs to its end: its undo follows it.
    EnableWindow(GetDlgItem(frame_, IDCANCEL), index_ != kFinish && !(busy && installer_));
    SetDlgItemTextA(frame_, IDC_NEXT, index_ == kFinish ? "&Finish" : "&Next >");
}

// The page's choices kept, whichever way it is left.
void Wizard::leave(bool forward) {
    if (!page_) return;
    if (index_ == kAgreement) accepted_ = IsDlgButtonChecked(page_, IDC_ACCEPT) == BST_CHECKED;
    if (index_ == kComponents) varuzav_comp_update_data(page_);
    if (index_ == kStartMenu) varuzav_sma_update_data(page_);
    if (index_ == kTarget && (!installer_ || user_)) {
        target_ = text_of(page_, IDC_TARGET_DIR);
        menu_folder_ = text_of(page_, IDC_TARGET_MENU);
        admin_folder_ = text_of(page_, IDC_TARGET_ADMIN);
    }
    if (forward && index_ == kDoctor) close_doctor(true);
}

void Wizard::refuse(int control, const std::string &why) {
    int info = index_ == kTarget ? IDC_TARGET_INFO : IDC_COMP_INFO;
    SetDlgItemTextA(page_, info, why.c_str());
    MessageBeep(MB_ICONWARNING);
    say_out("%s: %s\n", kPages[index_].title, why.c_str());
    std::fflush(stdout);
    HWND c = GetDlgItem(page_, control);
    if (!c) return;
    SendMessageA(frame_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
    SendMessageA(c, EM_SETSEL, 0, -1);
}

bool Wizard::page_accepts() {
    if (index_ == kComponents) {
        varuzav_comp_update_data(page_);
        char name[256], first[256] = "";
        int chosen = 0;
        for (int got = varuzav_comp_first_component(0, 0, 1, name, nullptr, nullptr, nullptr, nullptr, nullptr);
             got; got = varuzav_comp_next_component(name, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            if (!first[0]) std::strcpy(first, name);
            chosen += varuzav_comp_is_selected(name);
        }
        if (chosen == 0) {
            refuse(IDC_COMPONENTS, "Choose at least one component to install.");
            return false;
        }
        if (installer_ && first[0] && !varuzav_comp_is_selected(first)) {
            refuse(IDC_COMPONENTS, std::string("\"") + first + "\" is needed by every install.");
            return false;
        }
    }
    if (index_ == kTarget && (!installer_ || user_)) {
        // The answers file's checks, on what the user typed.
        struct Field {
            int id;
            const char *what;
            bool folder;
        } fields[] = {{IDC_TARGET_DIR, "The install folder", false},
                      {IDC_TARGET_MENU, "The start-menu folder", true},
                      {IDC_TARGET_ADMIN, "The administration folder", true}};
        for (const Field &f : fields) {
            std::string v = text_of(page_, f.id);
            std::string why = f.folder ? check_folder(v) : check_target(v);
            if (!why.empty()) {
                refuse(f.id, std::string(f.what) + ": " + why + ".");
                return false;
            }
        }
    }
    return true;
}

void Wizard::browse() {
    BROWSEINFOA bi = {};
    char name[MAX_PATH] = "";
    bi.hwndOwner = frame_;
    bi.pszDisplayName = name;
    bi.lpszTitle = "Choose the folder to install into:";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    struct PidlFree {
        void operator()(ITEMIDLIST *p) const { CoTaskMemFree(p); }
    };
    std::unique_ptr<ITEMIDLIST, PidlFree> pidl(SHBrowseForFolderA(&bi));
    char path[MAX_PATH] = "";
    if (pidl && SHGetPathFromIDListA(pidl.get(), path) && path[0]) {
        // A folder below the chosen one, as installers offer it.
        std::string t = path;
        if (t.back() != '\\') t += '\\';
        t += "Zelcor";
        SetDlgItemTextA(page_, IDC_TARGET_DIR, t.c_str());
    }
    SendMessageA(frame_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(page_, IDC_TARGET_DIR)), TRUE);
}

std::string Wizard::copy_source() const { return installer_ ? installer_->source() : data_.source(); }
std::string Wizard::copy_target() const { return installer_ ? installer_->target() : target_; }

void Wizard::open_doctor() {
    auto none = [this](const char *why) {
        SetDlgItemTextA(page_, IDC_DOC_INFO, why);
        EnableWindow(GetDlgItem(page_, IDC_DOC_PRINT), FALSE);
        EnableWindow(GetDlgItem(page_, IDC_DOC_FIX), FALSE);
    };
    // The analysis is of the installed product: the one this install has
    // just configured, or (in the demo, which installs nothing) the one the
    // machine's parameters name; never of a product that is not there.
    if (installer_ && !varuzav_comp_is_selected("Configuration doctor"))
        return none("The configuration doctor was not chosen, so it has not checked the install.");
    if (!installer_) {
        char home[MAX_PATH + 1] = "";
        if (ntregy_get_param(VZ_PARAM_PRODUCT_HOME, sizeof home - 1, home, nullptr) != ERROR_SUCCESS) home[0] = '\0';
        home[sizeof home - 1] = '\0';
        if (!home[0] || !exists(std::string(home) + "\\zcadmin.exe"))
            return none("Zelcor is not installed on this machine (this demo installs nothing), so there is "
                        "nothing to check.");
    }
    if (!doctor_registered_ && !installer_) {      // an install registered it from its target
        // The component beside this program, registered as an installer would.
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string dir(path, n < MAX_PATH ? n : 0);
        dir = dir.substr(0, dir.find_last_of('\\') + 1);
        doctor_registered_ = varuzav_update_zcdoc("7.1", dir.c_str()) != 0;
    }
    close_doctor(false);
    int problem = varuzav_do_zcdoctor_analysis(&doctor_);
    if (!doctor_) return none("The doctor component is not available.");
    SetDlgItemTextA(page_, IDC_DOC_INFO, problem ? "The doctor found these configuration problems:"
                                                 : "The doctor found no configuration problems.");
    // Fix is the default while problems remain, Print once none do.
    varuzav_create_zcd_problem_view(doctor_, page_, IDC_DOC_AREA, IDC_DOC_PRINT, IDC_DOC_FIX,
                                    IDC_DOC_FIX, IDC_DOC_PRINT, nullptr);
}

void Wizard::close_doctor(bool save) {
    if (!doctor_) return;
    if (save) {
        std::string path = copy_target() + "\\doctor-analysis.zcd";
        varuzav_save_zcdoctor_analysis(doctor_, path.c_str());     // releases it
        analysis_saved_ = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    } else {
        reinterpret_cast<IUnknown *>(doctor_)->Release();
    }
    doctor_ = nullptr;
}

void Wizard::next() {
    if (!IsWindowEnabled(GetDlgItem(frame_, IDC_NEXT))) return;
    if (!page_accepts()) return;
    // The services need their account's password before the install starts;
    // without one the pages stay where they are.
    if (installer_ && user_ && index_ == kTarget && installer_->needs_password() &&
        (DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PASSWORD), frame_, password_proc,
                         reinterpret_cast<LPARAM>(installer_)) != IDOK ||
         installer_->needs_password()))
        return;
    leave(true);
    // The install's steps around the copy: a failure ends the pages.
    bool stop = false;
    HCURSOR before = installer_ && (index_ == kTarget || index_ == kCopy) ? SetCursor(LoadCursor(nullptr, IDC_WAIT))
                                                                          : nullptr;
    if (installer_ && index_ == kTarget) {
        if (user_) installer_->set_folders(target_, menu_folder_, admin_folder_);
        stop = !installer_->before_copy(menu_);
    }
    if (installer_ && index_ == kCopy) {
        stop = installer_->failed() || !installer_->after_copy();
        steps_done_ = !stop;
    }
    if (before) SetCursor(before);
    if (stop) {
        cancelled_ = true;
        if (user_) {
            std::string text = "The install stopped and what it had done was undone. The reason is " +
                               (log_path().empty() ? std::string("printed on the console.") : "in the log " + log_path() + ".");
            MessageBoxA(frame_, text.c_str(), "Zelcor Setup", MB_OK | MB_ICONERROR);
        }
        DestroyWindow(frame_);
        return;
    }
    if (index_ == kFinish) {
        done_ = true;
        DestroyWindow(frame_);
        return;
    }
    show(index_ + 1);
}

void Wizard::back() {
    if (!(index_ > kWelcome && index_ < kCopy)) return;
    leave(false);
    show(index_ - 1);
}

void Wizard::cancel() {
    if (index_ == kFinish) return;
    if (installer_ && index_ == kCopy && !copy_done_) return;
    if (ask_cancel_ && MessageBoxA(frame_, "Cancel the setup?", "Zelcor Setup",
                                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (!frame_) return;
    cancelled_ = true;
    DestroyWindow(frame_);
}

void Wizard::describe_component() {
    char name[256] = "", archive[256] = "";
    int delta = 0, checked = 0, flag = 0, size = 0, more = 0;
    varuzav_comp_current_component(page_, name, &delta, &checked, archive, &flag, &size, &more);
    if (!name[0]) return;
    std::string text = std::string(name) + (checked ? " will be installed from " : " will not be installed; its archives: ");
    text += archive;
    while (more) {
        more = varuzav_comp_next_archive(archive, &flag, &size);
        text += std::string(", ") + archive;
    }
    text += ".";
    SetDlgItemTextA(page_, IDC_COMP_INFO, text.c_str());
}

void Wizard::on_page_command(UINT id, UINT code) {
    if (index_ == kAgreement && id == IDC_ACCEPT) update_buttons();
    if (index_ == kComponents && id == IDC_COMPONENTS && code == LBN_SELCHANGE) describe_component();
    if (index_ == kComponents && id == IDC_COMP_CANCEL) cancel();
    if (index_ == kTarget && id == IDC_TARGET_BROWSE && code == BN_CLICKED) browse();
}

void Wizard::copy_closed() {
    char path[MAX_PATH] = "";
    varuzav_get_copydir_error(page_, &copy_kind_, path, &copy_code_);
    copy_path_ = path;
    copy_done_ = true;
    if (installer_) installer_->copied(copy_kind_, copy_path_, copy_code_);
    if (copy_code_ == 0) {
        SetDlgItemTextA(page_, IDC_COPY_STATUS, ("All files were copied to " + copy_target() + ".").c_str());
    } else {
        char text[512];
        std::snprintf(text, sizeof text, "Copying stopped: %s %s failed with error %lu.",
                      copy_kind_ == 0 ? "creating the folder" : "copying", path,
                      static_cast<unsigned long>(copy_code_));
        SetDlgItemTextA(page_, IDC_COPY_STATUS, text);
    }
    update_buttons();
    focus_first();
}

// What the pages did, as far as the wizard knows it: the copy's result
// decides whether the components were installed, the install's steps
// whether the shortcuts were made.
std::string Wizard::summary() const {
    bool copied = copy_done_ && copy_code_ == 0;
    std::string s = !installer_ ? "Components chosen (this demo copies its sample tree):\n"
                    : copied    ? "Components installed:\n"
                                : "Components chosen (not installed):\n";
    char name[256];
    for (int got = varuzav_comp_first_component(1, 0, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr);
         got; got = varuzav_comp_next_component(name, nullptr, nullptr, nullptr, nullptr, nullptr))
        s += std::string("  ") + name + "\n";
    if (installer_ && steps_done_) s += "Start-menu shortcuts made:\n";
    else if (installer_) s += "Start-menu shortcuts chosen (not made):\n";
    else s += "Start-menu shortcuts chosen (this demo makes none):\n";
    char label[260];
    int shortcuts = 0;
    if (menu_)
        for (int got = varuzav_sma_first_selected_item(menu_, label); got;
             got = varuzav_sma_next_selected_item(menu_, label)) {
            std::string folder = menu_folder_;
            for (const Shortcut &k : kShortcuts)
                if (contains_name({k.label}, label) && k.folder == 1) folder = admin_folder_;
            s += std::string("  ") + label + " (in " + folder + ")\n";
            ++shortcuts;
        }
    if (!shortcuts) s += "  none\n";
    s += "Target directory:\n  " + copy_target() + "\n";
    s += "Copy: ";
    if (!copy_started_ && !copy_done_) s += "not run\n";
    else if (!copy_done_) s += "did not end\n";
    else if (copy_code_ == 0) s += "all files copied\n";
    else s += (copy_kind_ ? "file " : "folder ") + copy_path_ + ", error " + std::to_string(copy_code_) + "\n";
    if (installer_) s += std::string("Install steps after the copy: ") + (steps_done_ ? "done" : "not done") + "\n";
    if (index_ >= kDoctor || analysis_saved_)
        s += "Configuration check: " +
             (analysis_saved_ ? "the analysis saved to " + copy_target() + "\\doctor-analysis.zcd"
                              : std::string("no analysis saved")) + "\n";
    return s;
}

INT_PTR CALLBACK Wizard::frame_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(w, DWLP_USER, lp);
        return TRUE;
    }
    auto *self = reinterpret_cast<Wizard *>(GetWindowLongPtrA(w, DWLP_USER));
    if (!self) return FALSE;
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_NEXT:
        case IDOK: self->next(); return TRUE;
        case IDC_BACK: self->back(); return TRUE;
        case IDCANCEL: self->cancel(); return TRUE;
        default: return FALSE;
        }
    case WM_CLOSE:
        self->cancel();
        return TRUE;
    case WM_DESTROY:
        self->frame_ = nullptr;
        self->page_ = nullptr;
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK Wizard::page_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(w, DWLP_USER, lp);
        return FALSE;
    }
    auto *self = reinterpret_cast<Wizard *>(GetWindowLongPtrA(w, DWLP_USER));
    if (!self || w != self->page_) return FALSE;
    if (msg == WM_COMMAND) {
        self->on_page_command(LOWORD(wp), HIWORD(wp));
        return TRUE;
    }
    if (msg == WM_CLOSE && self->index_ == kCopy) {
        self->copy_closed();            // the copy ended
        return TRUE;
    }
    return FALSE;
}

int Wizard::run() {
    ask_cancel_ = true;
    user_ = true;
    if (!create_frame()) return installer_ ? installer_->finish(false) : 2;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (frame_ && IsDialogMessageA(frame_, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (installer_) return installer_->finish(done_ && !cancelled_);
    return done_ ? 0 : 1;
}

int Wizard::run_unattended() {
    if (!create_frame()) {
        say_out("The installer's window cannot be created (error %lu; is there a display?).\n",
                    static_cast<unsigned long>(GetLastError()));
        std::fflush(stdout);
        return kNoWindow;
    }
    for (int i = 0; i < kPageCount && frame_; ++i) {
        if (index_ != i) break;
        say_out("Page %d, %s\n", i + 1, kPages[i].title);
        std::fflush(stdout);
        if (i == kAgreement) {
            SendDlgItemMessageA(page_, IDC_ACCEPT, BM_SETCHECK, BST_CHECKED, 0);
            update_buttons();
        }
        if (i == kCopy) {
            // The progress line: the page's percentage, printed each time
            // it reaches another tenth.
            char now[32] = "";
            int tenth = 0;
            DWORD start = GetTickCount();
            while (!copy_done_ && GetTickCount() - start < 300000) {
                pump_for(20);
                if (!copy_done_ && page_) GetDlgItemTextA(page_, IDC_COPY_PERCENT, now, sizeof now);
                int percent = std::atoi(now);
                if (!copy_done_ && percent / 10 > tenth && percent < 100) {
                    tenth = percent / 10;
                    say_out("Copy progress:               %d%%\n", percent);
                    std::fflush(stdout);
                }
            }
            if (!copy_done_) {
                installer_->fail("the copy did not end within five minutes");
                break;
            }
            say_out("Copy progress:               100%%\n");
        }
        pump_for(50);
        next();
    }
    pump_for(50);
    if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
    return installer_->finish(done_ && !cancelled_);
}

int Wizard::run_screenshots(const std::string &dir) {
    CreateDirectoryA(dir.c_str(), nullptr);
    if (!create_frame()) return 2;
    SetForegroundWindow(frame_);
    int failures = 0;
    for (int i = 0; i < kPageCount && frame_; ++i) {
        if (index_ != i) break;
        // What a user would do on the page before it is shown here.
        if (i == kAgreement) {
            SendDlgItemMessageA(page_, IDC_ACCEPT, BM_SETCHECK, BST_CHECKED, 0);
            update_buttons();
        }
        if (i == kComponents) {
            HWND list = GetDlgItem(page_, IDC_COMPONENTS);
            SendMessageA(list, LB_SETCURSEL, 0, 0);
            SendMessageA(page_, WM_COMMAND, MAKEWPARAM(IDC_COMPONENTS, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            describe_component();
        }
        if (i == kDoctor) {
            // The first problem in focus, as a user's click would leave it.
            HWND area = nullptr;
            for (HWND c = GetWindow(page_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (GetDlgCtrlID(c) == 0 && GetWindow(c, GW_CHILD)) area = c;
            if (area) SetFocus(GetWindow(area, GW_CHILD));
        }
        if (i == kCopy) {
            DWORD start = GetTickCount();
            while (!copy_done_ && GetTickCount() - start < 60000) pump_for(20);
        }
        RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pump_for(150);
        std::string path = dir + "\\" + kPages[i].file + ".png";
        std::string why;
        if (save_window_png(frame_, path, &why)) {
            say_out("%s\n", path.c_str());
        } else {
            say_out("%s: %s\n", path.c_str(), why.c_str());
            ++failures;
        }
        if (i == kDoctor) {
            path = dir + "\\7-doctor-menu.png";
            if (save_menu_shot(frame_, page_, path, &why)) {
                say_out("%s\n", path.c_str());
            } else {
                say_out("%s: %s\n", path.c_str(), why.c_str());
                if (why != kNoProblemToClick) ++failures;
            }
            // The page after a fix: the problem shown as repaired.
            path = dir + "\\7-doctor-fixed.png";
            if (fix_first_problem(page_)) {
                RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                pump_for(150);
                if (save_window_png(frame_, path, &why)) {
                    say_out("%s\n", path.c_str());
                } else {
                    say_out("%s: %s\n", path.c_str(), why.c_str());
                    ++failures;
                }
            } else {
                say_out("%s: skipped: the doctor found no problem to fix\n", path.c_str());
            }
        }
        std::fflush(stdout);
        next();
    }
    pump_for(50);
    return failures == 0 && done_ ? 0 : 1;
}

} // namespace zcsetup
