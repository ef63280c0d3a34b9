#include "dialogs/window.h"
#include <commctrl.h>
#include <algorithm>
#include <map>
#include <vector>
#include "dialogs/module_state.h"
#include "w32/handles.h"

namespace vz::dlg {

namespace {

// The objects attached to each window, oldest first. Windows belong to one
// thread each, but different threads may attach at once.
SRWLOCK g_registry_lock = SRWLOCK_INIT;
std::map<HWND, std::vector<Window *>> &registry() {
    static std::map<HWND, std::vector<Window *>> r;
    return r;
}

const wchar_t kPlainClass[] = L"VzDialogLayerWindow";

bool register_plain_class() noexcept {
    static bool done = false;       // UI-thread state; registering twice is harmless
    if (done) return true;
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = module_instance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kPlainClass;
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    done = true;
    return true;
}

} // namespace

Window::~Window() {
    if (hwnd_) detach();
}

bool Window::usable_here(HWND hwnd) noexcept {
    if (!hwnd || !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool Window::attach(HWND hwnd) noexcept {
    if (hwnd_ || !usable_here(hwnd)) return false;
    try {
        SrwExclusive hold(g_registry_lock);
        registry()[hwnd].push_back(this);
    } catch (...) {
        return false;
    }
    if (!SetWindowSubclass(hwnd, &Window::subclass_proc, reinterpret_cast<UINT_PTR>(this),
                           reinterpret_cast<DWORD_PTR>(this))) {
        hwnd_ = hwnd;
        unregister();
        hwnd_ = nullptr;
        return false;
    }
    hwnd_ = hwnd;
    return true;
}

HWND Window::create_child(HWND parent, const RECT &rect, DWORD style, DWORD ex_style, int id) noexcept {
    if (hwnd_ || !register_plain_class()) return nullptr;
    HWND w = CreateWindowExW(ex_style, kPlainClass, L"", style | WS_CHILD, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module_instance(),
                             nullptr);
    if (!w) return nullptr;
    if (!attach(w)) {
        DestroyWindow(w);
        return nullptr;
    }
    return w;
}

bool Window::detach() noexcept {
    if (!hwnd_) return false;
    RemoveWindowSubclass(hwnd_, &Window::subclass_proc, reinterpret_cast<UINT_PTR>(this));
    unregister();
    hwnd_ = nullptr;
    return true;
}

void Window::unregister() noexcept {
    SrwExclusive hold(g_registry_lock);
    auto &r = registry();
    auto it = r.find(hwnd_);
    if (it == r.end()) return;
    auto &v = it->second;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (v.empty()) r.erase(it);
}

Window *find_attached(HWND hwnd, bool (*fn)(Window *)) noexcept {
    if (!hwnd) return nullptr;
    SrwExclusive hold(g_registry_lock);
    auto &r = registry();
    auto it = r.find(hwnd);
    if (it == r.end()) return nullptr;
    for (auto w = it->second.rbegin(); w != it->second.rend(); ++w)
        if (!fn || fn(*w)) return *w;
    return nullptr;
}

Window *Window::find(HWND hwnd) noexcept { return find_attached(hwnd, nullptr); }

bool Window::reflect_owner_draw(HWND parent, UINT msg, WPARAM wp, LPARAM lp,
                                LRESULT *result) noexcept {
    HWND control = nullptr;
    switch (msg) {
    case WM_DRAWITEM: {
        auto *dis = reinterpret_cast<DRAWITEMSTRUCT *>(lp);
        if (dis && dis->CtlType != ODT_MENU) control = dis->hwndItem;
        break;
    }
    case WM_MEASUREITEM: {
        auto *mis = reinterpret_cast<MEASUREITEMSTRUCT *>(lp);
        if (mis && mis->CtlType != ODT_MENU) control = GetDlgItem(parent, static_cast<int>(mis->CtlID));
        break;
    }
    case WM_COMPAREITEM: {
        auto *cis = reinterpret_cast<COMPAREITEMSTRUCT *>(lp);
        if (cis) control = cis->hwndItem;
        break;
    }
    case WM_DELETEITEM: {
        auto *del = reinterpret_cast<DELETEITEMSTRUCT *>(lp);
        if (del) control = del->hwndItem;
        break;
    }
    default:
        return false;
    }
    if (!control || control == parent) return false;
    Window *w = find(control);
    if (!w) return false;
    LRESULT r = 0;
    bool taken = false;
    try {
        taken = w->on_owner_draw(msg, wp, lp, &r);
    } catch (...) {
        taken = false;
    }
    if (taken && result) *result = r;
    return taken;
}

LRESULT Window::default_proc(UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return DefSubclassProc(hwnd_, msg, wp, lp);
}

LRESULT Window::window_proc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        if (on_command(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp))) return 0;
        break;
    case WM_PAINT:
        if (on_paint()) return 0;
        break;
    case WM_DESTROY:
        on_destroy();
        break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM: {
        LRESULT r = 0;
        if (reflect_owner_draw(hwnd_, msg, wp, lp, &r)) {
            // A dialog procedure's answer goes through DWLP_MSGRESULT.
            if (msg != WM_COMPAREITEM) return TRUE;
            return r;
        }
        break;
    }
    default:
        break;
    }
    return default_proc(msg, wp, lp);
}

LRESULT Window::dispatch(UINT msg, WPARAM wp, LPARAM lp) noexcept {
    HWND hwnd = hwnd_;
    if (msg == WM_NCDESTROY) {
        // The window's own procedure finishes first; then the object lets go
        // of the window and goes (now, or when its outermost handler returns).
        LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
        detach();
        if (depth_ == 0) post_nc_destroy();
        else gone_ = true;
        return r;
    }
    ++depth_;
    LRESULT r = 0;
    try {
        r = window_proc(msg, wp, lp);
    } catch (...) {
        r = hwnd_ ? DefSubclassProc(hwnd_, msg, wp, lp) : 0;
    }
    if (--depth_ == 0 && gone_) post_nc_destroy();
    return r;
}

LRESULT CALLBACK Window::subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                       DWORD_PTR ref) {
    auto *self = reinterpret_cast<Window *>(ref);
    if (!self || self->hwnd_ != hwnd) return DefSubclassProc(hwnd, msg, wp, lp);
    return self->dispatch(msg, wp, lp);
}

} // namespace vz::dlg
