#include "dialogs/check_box_draw.h"
#include "ntutil/platform.h"

namespace vz::dlg {

namespace {

// The visual-style functions, taken from the system's theme library when it
// is there (it is absent on old systems and optional everywhere).
struct ThemeApi {
    using OpenFn = HANDLE(WINAPI *)(HWND, LPCWSTR);
    using CloseFn = HRESULT(WINAPI *)(HANDLE);
    using DrawFn = HRESULT(WINAPI *)(HANDLE, HDC, int, int, const RECT *, const RECT *);
    using ActiveFn = BOOL(WINAPI *)(void);
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    DrawFn draw = nullptr;
    ActiveFn app_themed = nullptr;
    ActiveFn theme_active = nullptr;
};

const ThemeApi &theme_api() noexcept {
    static const ThemeApi api = [] {
        ThemeApi a;
        HMODULE m = load_system_library(L"uxtheme.dll");     // kept for the process
        if (!m) return a;
        a.open = reinterpret_cast<ThemeApi::OpenFn>(reinterpret_cast<void *>(GetProcAddress(m, "OpenThemeData")));
        a.close = reinterpret_cast<ThemeApi::CloseFn>(reinterpret_cast<void *>(GetProcAddress(m, "CloseThemeData")));
        a.draw = reinterpret_cast<ThemeApi::DrawFn>(reinterpret_cast<void *>(GetProcAddress(m, "DrawThemeBackground")));
        a.app_themed = reinterpret_cast<ThemeApi::ActiveFn>(reinterpret_cast<void *>(GetProcAddress(m, "IsAppThemed")));
        a.theme_active = reinterpret_cast<ThemeApi::ActiveFn>(reinterpret_cast<void *>(GetProcAddress(m, "IsThemeActive")));
        if (!a.open || !a.close || !a.draw || !a.app_themed || !a.theme_active) a = ThemeApi();
        return a;
    }();
    return api;
}

// Button parts and check-box states of the visual style.
constexpr int kPartCheckBox = 3;
constexpr int kUncheckedNormal = 1, kUncheckedDisabled = 4, kCheckedNormal = 5, kCheckedDisabled = 8;

} // namespace

int check_box_size() noexcept { return 13; }

void draw_check_box(HWND owner, HDC dc, const RECT &box, bool checked, bool enabled) noexcept {
    const ThemeApi &t = theme_api();
    if (t.open && t.theme_active() && t.app_themed()) {
        HANDLE theme = t.open(owner, L"BUTTON");
        if (theme) {
            int state = checked ? (enabled ? kCheckedNormal : kCheckedDisabled)
                                : (enabled ? kUncheckedNormal : kUncheckedDisabled);
            HRESULT hr = t.draw(theme, dc, kPartCheckBox, state, &box, nullptr);
            t.close(theme);
            if (SUCCEEDED(hr)) return;
        }
    }
    RECT r = box;
    UINT state = DFCS_BUTTONCHECK | DFCS_FLAT;
    if (checked) state |= DFCS_CHECKED;
    if (!enabled) state |= DFCS_INACTIVE;
    DrawFrameControl(dc, &r, DFC_BUTTON, state);
}

} // namespace vz::dlg
