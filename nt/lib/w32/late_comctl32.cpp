// The common-controls functions of comctl32 that the dialog layer uses,
// late-bound (see late_imports.h). The class names of the controls
// themselves are registered by InitCommonControlsEx.
#include "w32/late_imports.h"
#include <commctrl.h>

namespace {
std::atomic<HMODULE> g_comctl32{nullptr};
constexpr const wchar_t *kDll = L"comctl32.dll";
} // namespace

extern "C" {

WINBOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX *init) {
    VZ_LATE_CALL(g_comctl32, kDll, InitCommonControlsEx, FALSE, init);
}
WINBOOL WINAPI SetWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR data) {
    VZ_LATE_CALL(g_comctl32, kDll, SetWindowSubclass, FALSE, window, proc, id, data);
}
WINBOOL WINAPI RemoveWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id) {
    VZ_LATE_CALL(g_comctl32, kDll, RemoveWindowSubclass, FALSE, window, proc, id);
}
// A window procedure cannot report a missing function; 0 is the answer of a
// message nobody handled.
LRESULT WINAPI DefSubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    VZ_LATE_CALL(g_comctl32, kDll, DefSubclassProc, 0, window, message, wparam, lparam);
}

} // extern "C"
