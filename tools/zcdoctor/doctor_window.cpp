// The doctor's main window and its window-less forms.
#include "doctor_window.h"
#include "placement.h"
#include "resource.h"
#include "png_capture.h"
#include "varuzav.h"
#include "doctor/com_ptr.h"
#include "doctor/zcdoc_iface.h"
#include "w32/handles.h"
#include "w32/module_version.h"
#include <commctrl.h>
#include <commdlg.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zcdoctor {

using vz::ComPtr;

namespace {

const char kApp[] = "zcdoctor";
const char kNotRegistered[] =
    "The configuration doctor component (zcdoc.dll) is not registered or cannot be created, so "
    "nothing can be checked.\r\nRegister it as an administrator with\r\n"
    "    zcadmin doctor register \"<the product's folder>\" <version>\r\n"
    "(or install the product again), then choose Check > Analyse again (F5).";

// Standard output and error of a Windows program started from a console or
// with redirected handles.
void say(DWORD which, const std::string &text) {
    HANDLE h = ::GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The problems of an analysis in the view's order: every check whose
// HasProblem is non-zero, in category and check order.
std::vector<ComPtr<IZCDRepair>> problems_of(IZCDoctor *doctor) {
    std::vector<ComPtr<IZCDRepair>> out;
    ComPtr<IEnumUnknown> categories;
    if (!doctor || FAILED(doctor->EnumCategories(categories.put())) || !categories) return out;
    for (;;) {
        ComPtr<IUnknown> element;
        if (categories->Next(1, element.put(), nullptr) != S_OK) break;
        ComPtr<IZCDCategory> category;
        ComPtr<IEnumUnknown> checks;
        if (FAILED(element.query(IID_IZCDCategory, category)) || FAILED(category->EnumChecks(checks.put())) ||
            !checks)
            continue;
        for (;;) {
            ComPtr<IUnknown> c;
            if (checks->Next(1, c.put(), nullptr) != S_OK) break;
            ComPtr<IZCDCheck> check;
            int problem = 0;
            if (FAILED(c.query(IID_IZCDCheck, check)) || FAILED(check->HasProblem(&problem)) || !problem)
                continue;
            ComPtr<IZCDRepair> repair;
            c.query(IID_IZCDRepair, repair);     // empty when the problem offers no repair
            out.push_back(std::move(repair));
        }
    }
    return out;
}

// Collects each monitor's work area.
BOOL CALLBACK add_work_area(HMONITOR m, HDC, LPRECT, LPARAM areas) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (::GetMonitorInfoA(m, &mi)) reinterpret_cast<std::vector<RECT> *>(areas)->push_back(mi.rcWork);
    return TRUE;
}

} // namespace

HWND DoctorWindow::view() const {
    // The view is the host's child with control ID 0.
    for (HWND c = ::GetWindow(host_, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (::GetDlgCtrlID(c) == 0 && c != status_) return c;
    return nullptr;
}

bool DoctorWindow::open(const RECT *rect) {
    HWND h = ::CreateDialogParamA(inst_, MAKEINTRESOURCEA(IDD_DOCTOR), nullptr, &DoctorWindow::proc,
                                  reinterpret_cast<LPARAM>(this));
    if (!h) return false;
    host_ = h;
    if (!accel_) accel_ = ::LoadAcceleratorsA(inst_, MAKEINTRESOURCEA(IDR_ACCEL));
    status_ = ::CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0,
                                host_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS)), inst_, nullptr);

    int problem = varuzav_do_zcdoctor_analysis(doctor_.put());
    ::GetLocalTime(&analysed_);
    if (!doctor_) {
        ::SetDlgItemTextA(host_, IDC_MESSAGE, kNotRegistered);
        for (int id : {IDC_PRINT, IDC_FIX}) ::EnableWindow(::GetDlgItem(host_, id), FALSE);
    } else {
        ::SetDlgItemTextA(host_, IDC_MESSAGE,
                          problem ? "The doctor found these configuration problems. Select one and choose "
                                    "Check > Fix, or right-click it."
                                  : "The doctor found no configuration problems.");
        problems_ = problems_of(doctor_.get());
        varuzav_create_zcd_problem_view(doctor_.get(), host_, IDC_PLACEHOLDER, IDC_PRINT, IDC_FIX, IDC_ANALYSE, IDOK,
                                        "");
        if (problems_.empty()) {
            // Nothing to list or print: the message says so.
            if (HWND v = view()) ::ShowWindow(v, SW_HIDE);
            ::EnableWindow(::GetDlgItem(host_, IDC_PRINT), FALSE);
        }
    }

    // The saved place, brought back on screen when no monitor shows it.
    RECT def;
    ::GetWindowRect(host_, &def);
    RECT want = def;
    LONG l = 0, t = 0, r = 0, b = 0;
    if (rect) want = *rect;
    else if (ntregy_get_app_geometry(kApp, &l, &t, &r, &b, nullptr) == ERROR_SUCCESS) want = RECT{l, t, r, b};
    std::vector<RECT> areas;
    ::EnumDisplayMonitors(nullptr, nullptr, &add_work_area, reinterpret_cast<LPARAM>(&areas));
    RECT place = zcdoctor::placed_on_screen(want, areas, def);
    ::SetWindowPos(host_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
    update_status();
    ::SetTimer(host_, 1, 250, nullptr);
    ::ShowWindow(host_, SW_SHOW);
    return true;
}

void DoctorWindow::close() {
    if (host_) {
        keep_place();
        HWND h = host_;
        host_ = nullptr;
        ::DestroyWindow(h);
    }
    status_ = nullptr;
    problems_.clear();
    doctor_.reset();
}

void DoctorWindow::keep_place() {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!::GetWindowPlacement(host_, &wp)) return;
    const RECT &r = wp.rcNormalPosition;
    ntregy_set_app_geometry(kApp, r.left, r.top, r.right, r.bottom, nullptr);
}

void DoctorWindow::reanalyse() {
    RECT r;
    ::GetWindowRect(host_, &r);
    close();        // one problem view at a time: the old one goes first
    open(&r);
}

int DoctorWindow::run() {
    MSG msg;
    while (!quit_ && ::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (host_ && accel_ && ::TranslateAcceleratorA(host_, accel_, &msg)) continue;
        if (host_ && ::IsDialogMessageA(host_, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return 0;
}

void DoctorWindow::layout() {
    if (!host_) return;
    RECT c;
    ::GetClientRect(host_, &c);
    RECT sb{};
    if (status_) {
        ::SendMessageA(status_, WM_SIZE, 0, 0);
        ::GetWindowRect(status_, &sb);
    }
    const int status_h = sb.bottom - sb.top;
    RECT unit{0, 0, 7, 14};
    ::MapDialogRect(host_, &unit);
    const int m = unit.right, bh = unit.bottom, gap = unit.right / 2 + 1;
    const int bw = MulDiv(60, unit.right, 7);
    const int by = c.bottom - status_h - m - bh;
    ::SetWindowPos(::GetDlgItem(host_, IDC_PRINT), nullptr, m, by, bw, bh, SWP_NOZORDER);
    int x = c.right - m - bw;
    for (int id : {IDOK, IDC_ANALYSE, IDC_FIX}) {
        ::SetWindowPos(::GetDlgItem(host_, id), nullptr, x, by, bw, bh, SWP_NOZORDER);
        x -= bw + gap;
    }
    RECT msg;
    ::GetWindowRect(::GetDlgItem(host_, IDC_MESSAGE), &msg);
    ::MapWindowPoints(nullptr, host_, reinterpret_cast<POINT *>(&msg), 2);
    ::SetWindowPos(::GetDlgItem(host_, IDC_MESSAGE), nullptr, m, msg.top, c.right - 2 * m, msg.bottom - msg.top,
                   SWP_NOZORDER);
    const int top = msg.bottom + gap, height = by - gap - top;
    if (HWND v = view()) ::SetWindowPos(v, nullptr, m, top, c.right - 2 * m, height > 0 ? height : 0, SWP_NOZORDER);
}

int DoctorWindow::focused_index() const {
    HWND v = view();
    HWND f = ::GetFocus();
    if (!v || !f || ::GetParent(f) != v) return last_focus_;
    int i = 0;
    for (HWND c = ::GetWindow(v, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT), ++i)
        if (c == f) return i;
    return last_focus_;
}

void DoctorWindow::update_status() {
    if (!status_) return;
    int unresolved = 0;
    for (const auto &p : problems_)
        if (!p || p->GetState() == ZCD_STATE_UNRESOLVED) ++unresolved;
    std::string text = doctor_ ? zcdoctor::status_text(problem_count(), unresolved, analysed_)
                               : std::string("The doctor component is not available.");
    char old[256] = "";
    ::SendMessageA(status_, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(old));
    if (text != old) ::SendMessageA(status_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void DoctorWindow::init_menu(HMENU menu) {
    const int i = focused_index();
    IZCDRepair *p = i >= 0 && i < problem_count() ? problems_[static_cast<size_t>(i)].get() : nullptr;
    const int state = p ? p->GetState() : -1;
    const UINT caps = p ? p->GetCapabilities() : 0;
    const bool fix = p && state == ZCD_STATE_UNRESOLVED && (caps & ZCD_CAN_FIX);
    const bool undo = p && state >= ZCD_STATE_FIXED && state <= ZCD_STATE_DEFERRED && (caps & ZCD_CAN_UNDO);
    ::EnableMenuItem(menu, ID_PROBLEM_FIX, MF_BYCOMMAND | (fix ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(menu, ID_PROBLEM_UNDO, MF_BYCOMMAND | (undo ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(menu, ID_FILE_SAVE, MF_BYCOMMAND | (doctor_ ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(menu, ID_FILE_PRINT, MF_BYCOMMAND | (doctor_ && problem_count() ? MF_ENABLED : MF_GRAYED));
}

void DoctorWindow::problem_command(int id) {
    HMENU menu = ::GetMenu(host_);
    init_menu(menu);
    if (::GetMenuState(menu, static_cast<UINT>(id), MF_BYCOMMAND) & MF_GRAYED) {
        ::MessageBeep(MB_ICONASTERISK);
        return;
    }
    // The problem view's own command (notification 0) on its focused item.
    ::SendMessageA(host_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    update_status();
}

void DoctorWindow::fix_all() {
    HWND v = view();
    if (!v) return;
    int i = 0;
    for (HWND c = ::GetWindow(v, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT), ++i) {
        IZCDRepair *p = i < problem_count() ? problems_[static_cast<size_t>(i)].get() : nullptr;
        if (!p || p->GetState() != ZCD_STATE_UNRESOLVED || !(p->GetCapabilities() & ZCD_CAN_FIX)) continue;
        if (p->GetCapabilities() & ZCD_FIX_BY_UI) continue;      // asks a person first
        ::SetFocus(c);
        last_focus_ = i;
        problem_command(ID_PROBLEM_FIX);
    }
}

bool DoctorWindow::save_to(const std::string &path) {
    if (!doctor_) return false;
    DWORD attrs = ::GetFileAttributesA(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    ::DeleteFileA(path.c_str());
    doctor_->AddRef();      // the save takes over one reference
    varuzav_save_zcdoctor_analysis(doctor_.get(), path.c_str());
    attrs = ::GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

void DoctorWindow::save_as() {
    if (!doctor_) return;
    char file[MAX_PATH] = "analysis.zcd";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = host_;
    ofn.lpstrFilter = "Doctor analysis (*.zcd)\0*.zcd\0All files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = "zcd";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameA(&ofn)) return;
    if (!save_to(file))
        ::MessageBoxA(host_, (std::string("The analysis could not be saved to ") + file + ".").c_str(),
                      "Zelcor Configuration Doctor", MB_OK | MB_ICONERROR);
}

void DoctorWindow::about() {
    std::string version = vz::module_file_version(::GetModuleHandleA("varuzav.dll"));
    if (version.empty()) version = "unknown";
    ::MessageBoxA(host_, ("Zelcor Configuration Doctor\r\n\r\nLibrary varuzav.dll version " + version).c_str(),
                  "About", MB_OK | MB_ICONINFORMATION);
}

INT_PTR CALLBACK DoctorWindow::proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        ::SetWindowLongPtrA(h, DWLP_USER, lp);
        return TRUE;
    }
    auto *self = reinterpret_cast<DoctorWindow *>(::GetWindowLongPtrA(h, DWLP_USER));
    if (!self || self->host_ != h) return FALSE;
    return self->handle(msg, wp, lp);
}

INT_PTR DoctorWindow::handle(UINT msg, WPARAM wp, LPARAM lp) {
    (void)lp;
    switch (msg) {
    case WM_SIZE:
        layout();
        return TRUE;
    case WM_TIMER: {
        HWND v = view(), f = ::GetFocus();
        if (v && f && ::GetParent(f) == v) last_focus_ = focused_index();
        update_status();
        return TRUE;
    }
    case WM_INITMENUPOPUP:
        init_menu(reinterpret_cast<HMENU>(wp));
        return TRUE;
    case WM_CLOSE:
        quit_ = true;
        close();
        ::PostQuitMessage(0);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case ID_FILE_SAVE: save_as(); return TRUE;
        case ID_FILE_PRINT:
            if (doctor_ && problem_count())
                ::SendMessageA(host_, WM_COMMAND, MAKEWPARAM(IDC_PRINT, BN_CLICKED),
                               reinterpret_cast<LPARAM>(::GetDlgItem(host_, IDC_PRINT)));
            return TRUE;
        case ID_FILE_EXIT:
        case IDOK:
        case IDCANCEL:
            ::PostMessageA(host_, WM_CLOSE, 0, 0);
            return TRUE;
        case ID_CHECK_ANALYSE:
        case IDC_ANALYSE:
            ::PostMessageA(host_, WM_APP, 0, 0);     // not while the old view is on the stack
            return TRUE;
        case ID_PROBLEM_FIX:
        case ID_PROBLEM_UNDO:
            // The view handles notification 0; an accelerator's comes here.
            problem_command(LOWORD(wp));
            return TRUE;
        case ID_HELP_ABOUT: about(); return TRUE;
        }
        return FALSE;
    case WM_APP:
        reanalyse();
        return TRUE;
    }
    return FALSE;
}

int save_only(const char *path) {
    DWORD attrs = ::GetFileAttributesA(path);
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        say(STD_ERROR_HANDLE, std::string("zcdoctor: ") + path + " is a folder, not a file\r\n");
        return 2;
    }
    IZCDoctor *doctor = nullptr;
    int problem = varuzav_do_zcdoctor_analysis(&doctor);
    if (!doctor) {
        say(STD_ERROR_HANDLE, std::string("zcdoctor: ") + kNotRegistered + "\r\n");
        return 2;
    }
    ::DeleteFileA(path);
    varuzav_save_zcdoctor_analysis(doctor, path);       // releases it
    attrs = ::GetFileAttributesA(path);
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        char why[256];
        varuzav_get_error_string(why, sizeof why, ::GetLastError());
        say(STD_ERROR_HANDLE, std::string("zcdoctor: the analysis could not be saved to ") + path + ": " + why +
                                  "\r\n");
        return 2;
    }
    say(STD_OUTPUT_HANDLE, std::string(problem ? "problems found" : "no problems") + "; saved to " + path + "\r\n");
    return problem ? 1 : 0;
}

static void pump(DWORD ms) {
    DWORD end = ::GetTickCount() + ms;
    MSG msg;
    while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(10);
    }
}

int screenshots(HINSTANCE inst, const std::string &dir) {
    DoctorWindow w(inst);
    if (!w.open()) return 2;
    int rc = 0;
    auto shot = [&](const char *name) {
        ::RedrawWindow(w.host(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        pump(300);
        std::string why;
        if (!zcsetup::save_window_png(w.host(), dir + "\\" + name, &why)) {
            say(STD_ERROR_HANDLE, std::string("zcdoctor: ") + name + ": " + why + "\r\n");
            rc = 2;
        } else {
            say(STD_OUTPUT_HANDLE, std::string(name) + "\r\n");
        }
    };
    shot("zcdoctor-problems.png");
    w.fix_all();
    w.reanalyse();
    shot("zcdoctor-fixed.png");
    return rc;
}

} // namespace zcdoctor
