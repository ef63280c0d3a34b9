// The shortcut icon through the real shell link object (read back from the
// saved file), and the file-open dialog answered from a timer under the
// display.
#include "vztest.h"
#include "screenshot.h"
#include "varuzav.h"
#include "install/install.h"
#include "ntutilx/directory_api.h"
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <dlgs.h>
#include <cstring>

namespace {

std::wstring wide(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// Makes a shortcut to target, saved at path.
HRESULT make_link(const std::string &path, const std::string &target) {
    IShellLinkA *link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void **>(&link));
    if (FAILED(hr)) return hr;
    link->SetPath(target.c_str());
    IPersistFile *file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file));
    if (SUCCEEDED(hr)) {
        hr = file->Save(wide(path).c_str(), TRUE);
        file->Release();
    }
    link->Release();
    return hr;
}

// The icon location stored in a saved shortcut, read in a fresh link object.
std::string read_icon(const std::string &path, int *index) {
    IShellLinkA *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link))))
        return "(no link object)";
    std::string result = "(not loaded)";
    IPersistFile *file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        if (SUCCEEDED(file->Load(wide(path).c_str(), STGM_READ))) {
            char icon[MAX_PATH] = "";
            link->GetIconLocation(icon, MAX_PATH, index);
            result = icon;
        }
        file->Release();
    }
    link->Release();
    return result;
}

TEST(ShortcutIcon, SetAndReadBackFromTheFile) {
    CoInitialize(nullptr);
    vzt::TempDir dir;
    std::string lnk = dir.file("zelcor.lnk");
    std::string target = dir.file("tool.exe");
    vzt::write_file(target, "MZ");
    ASSERT_EQ(make_link(lnk, target), S_OK);
    std::string icon = dir.file("icons.dll");
    vzt::write_file(icon, "MZ");

    EXPECT_EQ(varuzav_set_icon(lnk.c_str(), icon.c_str(), 3), S_OK);
    int index = -1;
    EXPECT_EQ(read_icon(lnk, &index), icon);
    EXPECT_EQ(index, 3);
    // Again on the same thread (COM already initialised), another index.
    EXPECT_EQ(varuzav_set_icon(lnk.c_str(), icon.c_str(), 0), S_OK);
    EXPECT_EQ(read_icon(lnk, &index), icon);
    EXPECT_EQ(index, 0);

    // A missing shortcut fails with the load's result; nothing is created.
    std::string missing = dir.file("missing.lnk");
    EXPECT_LT(varuzav_set_icon(missing.c_str(), icon.c_str(), 1), 0);
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_LT(varuzav_set_icon(nullptr, icon.c_str(), 1), 0);
    // A name past 260 characters is refused, not cut.
    std::string too_long = dir.path() + "\\" + std::string(300, 'l') + ".lnk";
    EXPECT_EQ(varuzav_set_icon(too_long.c_str(), icon.c_str(), 1),
              HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    CoUninitialize();
}

VZT_CHILD(icon_fresh_thread) {
    // A thread that never initialised COM: the library does it.
    HRESULT hr = varuzav_set_icon(args.at(0).c_str(), args.at(1).c_str(), 7);
    std::printf("hr=%08lx\n", static_cast<unsigned long>(hr));
    return 0;
}

TEST(ShortcutIcon, InitialisesComOnTheCallingThread) {
    CoInitialize(nullptr);
    vzt::TempDir dir;
    std::string lnk = dir.file("z.lnk");
    ASSERT_EQ(make_link(lnk, dir.file("t.exe")), S_OK);
    vzt::ChildResult r = vzt::run_child("icon_fresh_thread", {lnk, "C:\\icons.ico"});
    ASSERT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("hr=00000000"), std::string::npos) << r.output;
    int index = -1;
    EXPECT_EQ(read_icon(lnk, &index), "C:\\icons.ico");
    EXPECT_EQ(index, 7);
    CoUninitialize();
}

// ---- the file-open dialog, answered from a timer --------------------------------

struct DialogAnswer {
    const char *title;
    std::string type_name;   // empty: press Cancel
    bool answered = false;
    const char *screenshot = nullptr;   // saved before answering when given
    std::string saved;
    int colours = 0;
};
DialogAnswer *g_answer = nullptr;

BOOL CALLBACK find_dialog(HWND hwnd, LPARAM lp) {
    char title[128] = "", cls[32] = "";
    GetWindowTextA(hwnd, title, sizeof title);
    GetClassNameA(hwnd, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && std::strcmp(title, g_answer->title) == 0) {
        *reinterpret_cast<HWND *>(lp) = hwnd;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK answer_timer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dlg = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dlg));
    if (!dlg || g_answer->answered) return;
    g_answer->answered = true;
    KillTimer(nullptr, id);
    if (g_answer->screenshot) {
        RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        g_answer->saved = bkt::save_window_png(dlg, g_answer->screenshot, &g_answer->colours);
    }
    if (g_answer->type_name.empty()) {
        PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    // The name box of the explorer-style dialog (a combo box or an edit).
    if (!SetDlgItemTextA(dlg, cmb13, g_answer->type_name.c_str()))
        SetDlgItemTextA(dlg, edt1, g_answer->type_name.c_str());
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
}

int run_dialog(DialogAnswer &answer, const char *filter, char *file, DWORD size) {
    g_answer = &answer;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, answer_timer);
    int rc = varuzav_get_menu_rgy_file(nullptr, answer.title, filter, 0, file, size);
    if (!answer.answered) KillTimer(nullptr, timer);
    g_answer = nullptr;
    return rc;
}

TEST(MenuFileDialog, AnsweredFromATimer) {
    vzt::TempDir dir;
    std::string menu = dir.file("zelcor.rgy");
    vzt::write_file(menu, "[menu]\n");
    const char filter[] = "Menu files (*.rgy)\0*.rgy\0All files\0*.*\0";

    char file[MAX_PATH] = "";
    DialogAnswer ok{"Choose the menu file", menu, false, nullptr, {}, 0};
    std::string shot = std::string("bookkeeping_menu_file_dialog_") + (sizeof(void *) == 8 ? "x64" : "x86");
    ok.screenshot = shot.c_str();
    EXPECT_EQ(run_dialog(ok, filter, file, sizeof file), 1);
    EXPECT_TRUE(ok.answered);
    EXPECT_FALSE(ok.saved.empty());
    EXPECT_GT(ok.colours, 3) << "the dialog drew nothing";
    EXPECT_STRCASEEQ(file, menu.c_str());

    DialogAnswer cancel{"Choose the menu file", "", false, nullptr, {}, 0};
    std::strcpy(file, "start.rgy");
    EXPECT_EQ(run_dialog(cancel, filter, file, sizeof file), 0);
    EXPECT_TRUE(cancel.answered);

    EXPECT_EQ(varuzav_get_menu_rgy_file(nullptr, "t", filter, 0, nullptr, 10), 0);
}

} // namespace
