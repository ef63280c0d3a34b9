#include "wizard.h"
#include <commctrl.h>
#include <unknwn.h>
#include <cstdio>
#include <cstring>
#include "install.h"
#include "png_capture.h"
#include "resource.h"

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
    {IDD_COPY, "Installing", "The files are copied to the target directory", "5-copy"},
    {IDD_DOCTOR, "Configuration check", "The doctor's findings; right-click a problem to fix or undo it", "6-doctor"},
    {IDD_FINISH, "Finished", "Setup is complete", "7-finish"},
};

// The sample catalogue and shortcuts.
void fill_catalogue() {
    varuzav_comp_server_config(0);
    varuzav_comp_add_component("Zelcor Client", "client-core client-gui server-hooks", 0, 4,
                               "2400000 1800000 700000");
    varuzav_comp_add_component("Command-line tools", "cli", 0, 0, "650000");
    varuzav_comp_add_component("Documentation", "doc-html doc-pdf", 2, 0, "3100000 900000");
    varuzav_comp_add_component("SDK and samples", "sdk samples", 0, 0, "5200000 400000");
    varuzav_comp_add_component("Registry server", "registry", 0, 1, "8000000");
    varuzav_comp_select("SDK and samples", 0);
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

bool save_menu_shot(HWND frame, HWND page, const std::string &path, std::string *why) {
    HWND area = nullptr;
    for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 0 && GetWindow(c, GW_CHILD)) area = c;
    HWND problem = area ? GetWindow(area, GW_CHILD) : nullptr;
    if (!problem) {
        *why = "no problem to click";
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

} // namespace

Wizard::Wizard(const SampleData &data, Installer *installer) : data_(data), installer_(installer) {
    if (installer_) {
        installer_->fill_catalogue();
        varuzav_sma_create_handle(&menu_);
        installer_->add_shortcut_items(menu_);
        return;
    }
    fill_catalogue();
    varuzav_sma_create_handle(&menu_);
    if (menu_) {
        varuzav_sma_add_item(menu_, "Zelcor Explorer", "bin\\zelcor.exe", 1, 0, "Zelcor Client");
        varuzav_sma_add_item(menu_, "Zelcor Admin", "bin\\zcadmin.exe", 1, 0, "Command-line tools");
        varuzav_sma_add_item(menu_, "Registry Console", "bin\\zcreg.exe", 1, 0, "Registry server");
        varuzav_sma_add_item(menu_, "User's Guide", "doc\\guide.txt", 1, 1, "Documentation");
        varuzav_sma_add_item(menu_, "SDK Samples", "doc\\samples", 1, 1, "SDK and samples");
        varuzav_sma_add_item(menu_, "Read Me", "readme.txt", 0, 1, nullptr);
    }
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
    case kFinish: {
        std::string s = summary();
        std::string crlf;
        for (char c : s) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        SetDlgItemTextA(page_, IDC_SUMMARY, crlf.c_str());
        break;
    }
    default:
        break;
    }
    ShowWindow(page_, SW_SHOW);
    update_buttons();
}

void Wizard::update_buttons() {
    bool busy = index_ == kCopy && !copy_done_;
    bool accepted = index_ != kAgreement || IsDlgButtonChecked(page_, IDC_ACCEPT) == BST_CHECKED;
    EnableWindow(GetDlgItem(frame_, IDC_BACK), index_ > kWelcome && index_ < kCopy);
    EnableWindow(GetDlgItem(frame_, IDC_NEXT), !busy && accepted);
    EnableWindow(GetDlgItem(frame_, IDCANCEL), index_ != kFinish);
    SetDlgItemTextA(frame_, IDC_NEXT, index_ == kFinish ? "&Finish" : "&Next >");
}

void Wizard::leave(bool forward) {
    if (!forward || !page_) return;
    if (index_ == kComponents) varuzav_comp_update_data(page_);
    if (index_ == kStartMenu) varuzav_sma_update_data(page_);
    if (index_ == kDoctor) close_doctor(true);
}

std::string Wizard::copy_source() const { return installer_ ? installer_->source() : data_.source(); }
std::string Wizard::copy_target() const { return installer_ ? installer_->target() : data_.target(); }

void Wizard::open_doctor() {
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
    if (!doctor_) {
        SetDlgItemTextA(page_, IDC_DOC_INFO, "The doctor component is not available.");
        EnableWindow(GetDlgItem(page_, IDC_DOC_PRINT), FALSE);
        EnableWindow(GetDlgItem(page_, IDC_DOC_FIX), FALSE);
        return;
    }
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
    } else {
        reinterpret_cast<IUnknown *>(doctor_)->Release();
    }
    doctor_ = nullptr;
}

void Wizard::next() {
    if (!IsWindowEnabled(GetDlgItem(frame_, IDC_NEXT))) return;
    leave(true);
    // The install's steps around the copy: a failure ends the pages.
    bool stop = false;
    if (installer_ && index_ == kStartMenu) stop = !installer_->before_copy(menu_);
    if (installer_ && index_ == kCopy) stop = installer_->failed() || !installer_->after_copy();
    if (stop) {
        cancelled_ = true;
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
    if (index_ > kWelcome && index_ < kCopy) show(index_ - 1);
}

void Wizard::cancel() {
    if (index_ == kFinish) return;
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
}

std::string Wizard::summary() const {
    std::string s = "Components:\n";
    char name[256];
    for (int got = varuzav_comp_first_component(1, 0, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr);
         got; got = varuzav_comp_next_component(name, nullptr, nullptr, nullptr, nullptr, nullptr))
        s += std::string("  ") + name + "\n";
    s += "Start-menu shortcuts:\n";
    char label[260];
    if (menu_)
        for (int got = varuzav_sma_first_selected_item(menu_, label); got;
             got = varuzav_sma_next_selected_item(menu_, label))
            s += std::string("  ") + label + "\n";
    s += "Target directory:\n  " + copy_target() + "\n";
    s += "Copy: ";
    if (!copy_started_ && !copy_done_) s += "not run\n";
    else if (copy_code_ == 0) s += "all files copied\n";
    else s += (copy_kind_ ? "file " : "folder ") + copy_path_ + ", error " + std::to_string(copy_code_) + "\n";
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
        case IDC_NEXT: self->next(); return TRUE;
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
    if (!create_frame()) return 2;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        if (frame_ && IsDialogMessageA(frame_, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return done_ ? 0 : 1;
}

int Wizard::run_unattended() {
    if (!create_frame()) {
        std::printf("The installer's window cannot be created (error %lu; is there a display?).\n",
                    static_cast<unsigned long>(GetLastError()));
        std::fflush(stdout);
        return kNoWindow;
    }
    for (int i = 0; i < kPageCount && frame_; ++i) {
        if (index_ != i) break;
        std::printf("Page %d, %s\n", i + 1, kPages[i].title);
        std::fflush(stdout);
        if (i == kAgreement) {
            SendDlgItemMessageA(page_, IDC_ACCEPT, BM_SETCHECK, BST_CHECKED, 0);
            update_buttons();
        }
        if (i == kCopy) {
            // The progress line: the page's percentage, printed as it moves.
            char last[32] = "", now[32] = "";
            DWORD start = GetTickCount();
            while (!copy_done_ && GetTickCount() - start < 300000) {
                pump_for(20);
                if (!copy_done_ && page_) GetDlgItemTextA(page_, IDC_COPY_PERCENT, now, sizeof now);
                if (!copy_done_ && now[0] && std::strcmp(now, last) != 0) {
                    std::printf("Copy progress:               %s\n", now);
                    std::fflush(stdout);
                    std::strcpy(last, now);
                }
            }
            if (!copy_done_) {
                installer_->fail("the copy did not end within five minutes");
                break;
            }
            std::printf("Copy progress:               100%%\n");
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
            std::printf("%s\n", path.c_str());
        } else {
            std::printf("%s: %s\n", path.c_str(), why.c_str());
            ++failures;
        }
        if (i == kDoctor) {
            path = dir + "\\6-doctor-menu.png";
            if (save_menu_shot(frame_, page_, path, &why)) {
                std::printf("%s\n", path.c_str());
            } else {
                std::printf("%s: %s\n", path.c_str(), why.c_str());
                ++failures;
            }
        }
        std::fflush(stdout);
        next();
    }
    pump_for(50);
    return failures == 0 && done_ ? 0 : 1;
}

} // namespace zcsetup
