// zcsetup: the demo installer of the Zelcor pages. It walks the user through
// welcome, licence agreement, components, start-menu shortcuts, the copy of
// a sample tree and a summary.
//
//   zcsetup                    the installer, with a user
//   zcsetup --screenshots DIR  every page without a user, one PNG per page
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "sample_data.h"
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

int usage() {
    std::fprintf(stderr, "usage: zcsetup [--screenshots DIR]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    attach_output();
    std::string shots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) shots = argv[++i];
        else return usage();
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    HMODULE riched = LoadLibraryA("riched20.dll");      // the agreement's rich edit
    HRESULT com = CoInitialize(nullptr);

    int rc;
    {
        zcsetup::SampleData data;
        std::string why;
        if (!data.create(&why)) {
            std::fprintf(stderr, "zcsetup: %s\n", why.c_str());
            rc = 1;
        } else {
            zcsetup::Wizard wizard(data);
            rc = shots.empty() ? wizard.run() : wizard.run_screenshots(shots);
            if (rc == 0) std::printf("%s", wizard.summary().c_str());
            else if (shots.empty()) std::printf("Setup was cancelled.\n");
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    if (riched) FreeLibrary(riched);
    return rc;
}
