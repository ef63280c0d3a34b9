// zcdoctor: the configuration doctor as a program. Its window hosts the
// library's problem view over the installed doctor component, with a menu,
// accelerators and a status bar; its place is kept per user.
//
//   zcdoctor                   the window
//   zcdoctor --save FILE       analyse and save without a window: exit 0 no
//                              problems, 1 problems, 2 failure (with its message)
//   zcdoctor --screenshots DIR the window with its problems, then with the
//                              problems that offer a fix repaired, as PNG files
#include "doctor_window.h"
#include <commctrl.h>
#include <cstring>
#include <string>

namespace {

void usage() {
    HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
    const char text[] = "usage: zcdoctor [--save FILE | --screenshots DIR]\r\n";
    DWORD written = 0;
    if (h && h != INVALID_HANDLE_VALUE) ::WriteFile(h, text, sizeof text - 1, &written, nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) {
    try {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&icc);
        // COM for the component on this (the window's) thread.
        const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        int rc = 0;
        std::string save, shots;
        for (int i = 1; i < __argc; ++i) {
            if (std::strcmp(__argv[i], "--save") == 0 && i + 1 < __argc) save = __argv[++i];
            else if (std::strcmp(__argv[i], "--screenshots") == 0 && i + 1 < __argc) shots = __argv[++i];
            else {
                usage();
                rc = 2;
            }
        }
        if (rc == 0) {
            if (!save.empty()) {
                rc = zcdoctor::save_only(save.c_str());
            } else if (!shots.empty()) {
                rc = zcdoctor::screenshots(inst, shots);
            } else {
                zcdoctor::DoctorWindow w(inst);
                rc = w.open() ? w.run() : 2;
            }
        }
        if (com) ::CoUninitialize();
        return rc;
    } catch (...) {
        return 2;
    }
}
