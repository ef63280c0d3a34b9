// The system print target: the common print dialog and the GDI job calls.
#include "dialogs/print_cycle.h"
#include <commdlg.h>

namespace vz {

namespace {

class SystemTarget : public PrintTarget {
public:
    HDC choose_printer(HWND owner, bool *failed) override {
        PRINTDLGA pd{};
        pd.lStructSize = sizeof pd;
        pd.hwndOwner = owner;
        pd.Flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION | PD_USEDEVMODECOPIESANDCOLLATE;
        BOOL ok = ::PrintDlgA(&pd);
        if (pd.hDevMode) ::GlobalFree(pd.hDevMode);
        if (pd.hDevNames) ::GlobalFree(pd.hDevNames);
        *failed = !ok && ::CommDlgExtendedError() != 0;
        return ok ? pd.hDC : nullptr;
    }
    void release_printer(HDC dc) override { if (dc) ::DeleteDC(dc); }
    int start_doc(HDC dc, const std::string &name) override {
        DOCINFOA di{};
        di.cbSize = sizeof di;
        di.lpszDocName = name.c_str();
        return ::StartDocA(dc, &di);
    }
    int start_page(HDC dc) override { return ::StartPage(dc); }
    int end_page(HDC dc) override { return ::EndPage(dc); }
    int end_doc(HDC dc) override { return ::EndDoc(dc); }
    void abort_doc(HDC dc) override { ::AbortDoc(dc); }
    void report(HWND owner, const std::string &text) override {
        ::MessageBoxA(owner, text.c_str(), "Zelcor Install", MB_OK | MB_ICONEXCLAMATION);
    }
};

SystemTarget g_system;
PrintTarget *g_target = nullptr;

} // namespace

PrintTarget &system_print_target() { return g_system; }
PrintTarget &print_target() { return g_target ? *g_target : g_system; }
void set_print_target(PrintTarget *target) { g_target = target; }

} // namespace vz
