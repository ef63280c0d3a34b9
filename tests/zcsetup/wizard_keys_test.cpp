// The setup wizard driven from the keyboard: real key events to the
// program's window, as a user types them (focus, Tab order, Enter, Esc and
// its confirmation, Alt+letter, Back keeping the choices).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <string>
#include <vector>
#include "png_capture.h"
#include "resource.h"

namespace {

struct Owned {
    HANDLE h = nullptr;
    ~Owned() {
        if (h) CloseHandle(h);
    }
};

class WizardKeys : public ::testing::Test {
protected:
    // The program's arguments after its name.
    virtual std::string arguments() { return ""; }
    void SetUp() override {
        std::string line = "zcsetup.exe" + arguments();
        std::vector<char> cmd(line.begin(), line.end());
        cmd.push_back('\0');
        STARTUPINFOA si = {sizeof si};
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << GetLastError();
        process_.h = pi.hProcess;
        thread_.h = pi.hThread;
        pid_ = pi.dwProcessId;
        frame_ = wait_window("Zelcor Setup");
        ASSERT_NE(frame_, nullptr) << "the wizard's window did not appear";
        SetForegroundWindow(frame_);
        settle();
    }
    void TearDown() override {
        if (process_.h && WaitForSingleObject(process_.h, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.h, 9);
            WaitForSingleObject(process_.h, 10000);
        }
    }

    struct Search {
        DWORD pid;
        const char *caption;
        HWND found;
    };
    static BOOL CALLBACK match(HWND w, LPARAM lp) {
        auto *s = reinterpret_cast<Search *>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        char text[128] = "";
        GetWindowTextA(w, text, sizeof text);
        if (pid == s->pid && IsWindowVisible(w) && std::string(text) == s->caption) {
            s->found = w;
            return FALSE;
        }
        return TRUE;
    }
    // A top-level window of the program with this caption.
    HWND find_window(const char *caption) {
        Search s = {pid_, caption, nullptr};
        EnumWindows(match, reinterpret_cast<LPARAM>(&s));
        return s.found;
    }
    HWND wait_window(const char *caption) {
        for (int i = 0; i < 300; ++i) {
            if (HWND w = find_window(caption)) return w;
            Sleep(100);
        }
        return nullptr;
    }
    void settle() { Sleep(300); }

    // One key (with Alt when asked) as input events to the foreground window.
    void key(WORD vk, bool alt = false) {
        std::vector<INPUT> in;
        auto add = [&](WORD k, bool up) {
            INPUT i = {};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = k;
            i.ki.wScan = static_cast<WORD>(MapVirtualKeyA(k, MAPVK_VK_TO_VSC));
            i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            in.push_back(i);
        };
        // The input goes to the foreground window: the wizard's (or its
        // question's) when another program took it.
        DWORD fg = 0;
        GetWindowThreadProcessId(GetForegroundWindow(), &fg);
        if (fg != pid_) {
            SetForegroundWindow(frame_);
            Sleep(200);
        }
        if (alt) add(VK_MENU, false);
        add(vk, false);
        add(vk, true);
        if (alt) add(VK_MENU, true);
        SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
        settle();
    }

    // Polls for what a key should have brought about (the program reacts
    // in its own time).
    template <class F>
    static bool soon(F done, int tenths = 50) {
        for (int i = 0; i < tenths; ++i, Sleep(100))
            if (done()) return true;
        return false;
    }
    std::string page(const char *expected) {
        soon([&] { return title() == expected; });
        return title();
    }
    int focus_on(int expected) {
        soon([&] { return focus_id() == expected; });
        return focus_id();
    }
    std::string title() {
        char text[128] = "";
        GetDlgItemTextA(frame_, IDC_TITLE, text, sizeof text);
        return text;
    }
    HWND focus() {
        GUITHREADINFO gi = {sizeof gi};
        DWORD tid = GetWindowThreadProcessId(frame_, nullptr);
        return GetGUIThreadInfo(tid, &gi) ? gi.hwndFocus : nullptr;
    }
    int focus_id() { return focus() ? GetDlgCtrlID(focus()) : -1; }
    // The page's control with this ID (the page is the frame's only dialog child).
    HWND page_control(int id) {
        for (HWND c = GetWindow(frame_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (HWND found = GetDlgItem(c, id)) return found;
        return nullptr;
    }
    std::string text(int id) {
        // WM_GETTEXT, not GetWindowText: an edit of another process keeps
        // its text itself.
        char buf[256] = "";
        SendMessageA(page_control(id), WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
        return buf;
    }
    // Space on entry i of the component list: the page then tells whether
    // that component will be installed.
    bool toggle_installs(int i) {
        SendMessageA(page_control(IDC_COMPONENTS), LB_SETCURSEL, static_cast<WPARAM>(i), 0);
        std::string before = text(IDC_COMP_INFO);
        key(VK_SPACE);
        soon([&] { return text(IDC_COMP_INFO) != before; });
        std::string t = text(IDC_COMP_INFO);
        EXPECT_NE(t.find(" be installed"), std::string::npos) << t;
        return t.find(" will be installed") != std::string::npos;
    }
    DWORD exit_code(DWORD wait_ms) {
        if (WaitForSingleObject(process_.h, wait_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = 0;
        GetExitCodeProcess(process_.h, &code);
        return code;
    }

    Owned process_, thread_;
    DWORD pid_ = 0;
    HWND frame_ = nullptr;
};

TEST_F(WizardKeys, FocusTabEnterAltAndBackKeepChoices) {
    // The welcome page has nothing to enter: Next has the focus, Enter presses it.
    EXPECT_EQ(page("Welcome"), "Welcome");
    EXPECT_EQ(focus_on(IDC_NEXT), IDC_NEXT);
    key(VK_RETURN);
    ASSERT_EQ(page("Licence agreement"), "Licence agreement");
    EXPECT_EQ(focus_on(IDC_ACCEPT), IDC_ACCEPT);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(frame_, IDC_NEXT)));
    key(VK_SPACE);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(frame_, IDC_NEXT)));
    key('N', true);                                 // Alt+N: Next
    ASSERT_EQ(page("Components"), "Components");
    EXPECT_EQ(focus_on(IDC_COMPONENTS), IDC_COMPONENTS);
    // Tab: the page's controls, then Back, Next, Cancel, and round again.
    for (int id : {IDC_BACK, IDC_NEXT, IDCANCEL, IDC_COMPONENTS}) {
        key(VK_TAB);
        EXPECT_EQ(focus_on(id), id);
    }
    int n = static_cast<int>(SendMessageA(page_control(IDC_COMPONENTS), LB_GETCOUNT, 0, 0));
    ASSERT_EQ(n, 3);
    // Space unchecks each entry; nothing chosen is refused with a message.
    for (int i = 0; i < n; ++i) EXPECT_FALSE(toggle_installs(i)) << i;
    key(VK_RETURN);
    EXPECT_EQ(page("Components"), "Components");
    EXPECT_EQ(text(IDC_COMP_INFO), "Choose at least one component to install.");
    // The first one checked again; Alt+B goes back, the choices stay.
    EXPECT_TRUE(toggle_installs(0));
    key('B', true);
    ASSERT_EQ(page("Licence agreement"), "Licence agreement");
    EXPECT_EQ(SendMessageA(page_control(IDC_ACCEPT), BM_GETCHECK, 0, 0), BST_CHECKED);
    key(VK_RETURN);
    ASSERT_EQ(page("Components"), "Components");
    EXPECT_FALSE(toggle_installs(0));     // it was checked
    EXPECT_TRUE(toggle_installs(0));
    EXPECT_TRUE(toggle_installs(1));      // it was not
    // Alt+C: the list, from wherever the focus is.
    key(VK_TAB);
    key('C', true);
    EXPECT_EQ(focus_on(IDC_COMPONENTS), IDC_COMPONENTS);
    key(VK_RETURN);
    ASSERT_EQ(page("Start menu"), "Start menu");
    EXPECT_EQ(focus_on(IDC_SMA_PROGRAMS), IDC_SMA_PROGRAMS);
    key('D', true);                                 // Alt+D: the second list
    EXPECT_EQ(focus_on(IDC_SMA_DOCS), IDC_SMA_DOCS);
    key(VK_RETURN);
    ASSERT_EQ(page("Folders"), "Folders");
    EXPECT_EQ(focus_on(IDC_TARGET_DIR), IDC_TARGET_DIR);
    // A drive's root is refused on the page, the folder field in focus.
    SetWindowTextA(page_control(IDC_TARGET_DIR), "C:\\");
    key(VK_RETURN);
    EXPECT_EQ(page("Folders"), "Folders");
    EXPECT_EQ(focus_on(IDC_TARGET_DIR), IDC_TARGET_DIR);
    EXPECT_NE(text(IDC_TARGET_INFO).find("not the drive's root C:\\"), std::string::npos) << text(IDC_TARGET_INFO);
    key('F', true);                                 // Alt+F: the start-menu folder
    EXPECT_EQ(focus_on(IDC_TARGET_MENU), IDC_TARGET_MENU);
    // Back and forth keeps what was typed.
    key('B', true);
    ASSERT_EQ(page("Start menu"), "Start menu");
    key(VK_RETURN);
    ASSERT_EQ(page("Folders"), "Folders");
    EXPECT_EQ(text(IDC_TARGET_DIR), "C:\\");
    EXPECT_EQ(text(IDC_TARGET_MENU), "Zelcor");
}

TEST_F(WizardKeys, EscapeAsksBeforeCancelling) {
    struct Case {
        WORD answer;
        bool cancelled;
    } cases[] = {{'N', false}, {VK_RETURN, false}, {'Y', true}};     // No is the default
    for (const Case &c : cases) {
        key(VK_ESCAPE);
        // The question is a second window of that caption, above the wizard.
        HWND box = nullptr;
        for (int i = 0; i < 50 && !box; ++i, Sleep(100)) {
            HWND w = GetForegroundWindow();
            if (w && w != frame_ && GetWindow(w, GW_OWNER) == frame_) box = w;
        }
        ASSERT_NE(box, nullptr) << "no question after Esc";
        bool asks = false;
        for (HWND ch = GetWindow(box, GW_CHILD); ch; ch = GetWindow(ch, GW_HWNDNEXT)) {
            char text[64] = "";
            GetWindowTextA(ch, text, sizeof text);
            asks = asks || std::string(text) == "Cancel the setup?";
        }
        EXPECT_TRUE(asks);
        key(c.answer);
        if (c.cancelled) {
            EXPECT_EQ(exit_code(20000), 1u);
        } else {
            EXPECT_EQ(exit_code(300), static_cast<DWORD>(STILL_ACTIVE));
            EXPECT_EQ(page("Welcome"), "Welcome");
        }
    }
}

// The services chosen and no answers file: the wizard asks for the service
// account's password before the install starts; Cancel there leaves the
// pages where they were and the machine untouched.
TEST_F(WizardKeys, ThePasswordIsAskedForBeforeTheInstallStarts) {
    const char *target = "C:\\zcwizard-password";
    key(VK_RETURN);
    ASSERT_EQ(page("Licence agreement"), "Licence agreement");
    key(VK_SPACE);
    key(VK_RETURN);
    ASSERT_EQ(page("Components"), "Components");
    key(VK_RETURN);
    ASSERT_EQ(page("Start menu"), "Start menu");
    key(VK_RETURN);
    ASSERT_EQ(page("Folders"), "Folders");
    SetWindowTextA(page_control(IDC_TARGET_DIR), target);
    key(VK_RETURN);
    HWND ask = wait_window("Service account password");
    ASSERT_NE(ask, nullptr) << "no password was asked for";
    HWND edit = GetDlgItem(ask, IDC_PW_EDIT);
    EXPECT_NE(GetWindowLongA(edit, GWL_STYLE) & ES_PASSWORD, 0) << "the password shows as typed";
    char prompt[512] = "";
    GetDlgItemTextA(ask, IDC_PW_PROMPT, prompt, sizeof prompt);
    EXPECT_NE(std::string(prompt).find("The services run as "), std::string::npos) << prompt;
    // Its picture beside the pages' (the screenshot run never reaches it:
    // it installs nothing).
    CreateDirectoryA("..\\screenshots-test", nullptr);
    std::string why;
    HRESULT com = CoInitialize(nullptr);        // the image encoder is a COM object
    EXPECT_TRUE(zcsetup::save_window_png(ask, "..\\screenshots-test\\5-password.png", &why)) << why;
    if (SUCCEEDED(com)) CoUninitialize();
    key(VK_ESCAPE);
    EXPECT_TRUE(soon([&] { return !IsWindow(ask); })) << "Esc left the question open";
    EXPECT_EQ(page("Folders"), "Folders");
    EXPECT_EQ(GetFileAttributesA(target), INVALID_FILE_ATTRIBUTES) << "the install started without a password";
    EXPECT_EQ(exit_code(0), static_cast<DWORD>(STILL_ACTIVE));
}

// The wizard with a user over the real payload beside it: an install whose
// folders and components are the pages' choice, its doctor page after the
// install's own steps. Only the chosen components are copied, recorded and
// get shortcuts; the uninstall removes it again.
class WizardInstall : public WizardKeys {
protected:
    static constexpr const char *kTarget = "C:\\zcwizard-test";
    std::string arguments() override {
        char dir[MAX_PATH] = "";
        GetTempPathA(sizeof dir, dir);
        answers_ = std::string(dir) + "zcwizard-answers.ini";
        // No services: the wizard's choices are what this test is about.
        HANDLE f = CreateFileA(answers_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        const char text[] = "services = no\r\n";
        DWORD n = 0;
        if (f != INVALID_HANDLE_VALUE) WriteFile(f, text, sizeof text - 1, &n, nullptr), CloseHandle(f);
        return " --answers \"" + answers_ + "\"";
    }
    void TearDown() override {
        WizardKeys::TearDown();
        // Whatever the test left, the record covers it.
        std::string line = std::string("zcsetup.exe --uninstall ") + kTarget;
        std::vector<char> cmd(line.begin(), line.end());
        cmd.push_back('\0');
        STARTUPINFOA si = {sizeof si};
        PROCESS_INFORMATION pi = {};
        if (CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            WaitForSingleObject(pi.hProcess, 120000);
            GetExitCodeProcess(pi.hProcess, &uninstalled_);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        DeleteFileA(answers_.c_str());
        EXPECT_EQ(uninstalled_, 0u);
        EXPECT_EQ(GetFileAttributesA(kTarget), INVALID_FILE_ATTRIBUTES) << "the uninstall left the target";
    }
    static bool exists(const std::string &p) { return GetFileAttributesA(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // The record's lines, joined.
    static std::string record_text() {
        HKEY k = nullptr;
        std::string out;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvent\\ZelcorSetup\\c:/zcwizard-test", 0,
                          KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS)
            return out;
        char name[64], data[2048];
        for (DWORD i = 0;; ++i) {
            DWORD nn = sizeof name, dn = sizeof data - 1, type = 0;
            if (RegEnumValueA(k, i, name, &nn, nullptr, &type, reinterpret_cast<BYTE *>(data), &dn) != ERROR_SUCCESS) break;
            data[dn] = '\0';
            out += std::string(data) + "\n";
        }
        RegCloseKey(k);
        return out;
    }
    std::string answers_;
    DWORD uninstalled_ = 1;
};

TEST_F(WizardInstall, OnlyTheChosenComponentsAreInstalledAndTheDoctorChecksTheInstall) {
    key(VK_RETURN);
    ASSERT_EQ(page("Licence agreement"), "Licence agreement");
    key(VK_SPACE);
    key(VK_RETURN);
    ASSERT_EQ(page("Components"), "Components");
    EXPECT_FALSE(toggle_installs(2));                // Sample data left out
    key(VK_RETURN);
    ASSERT_EQ(page("Start menu"), "Start menu");
    key(VK_RETURN);
    ASSERT_EQ(page("Folders"), "Folders");
    // The folders are the user's to choose here.
    EXPECT_EQ(GetWindowLongA(page_control(IDC_TARGET_DIR), GWL_STYLE) & ES_READONLY, 0);
    SetWindowTextA(page_control(IDC_TARGET_DIR), kTarget);
    key(VK_RETURN);
    ASSERT_EQ(page("Installing"), "Installing");
    ASSERT_TRUE(soon([&] { return IsWindowEnabled(GetDlgItem(frame_, IDC_NEXT)) != 0; }, 1200)) << "the copy did not end";
    EXPECT_EQ(text(IDC_COPY_STATUS), std::string("All files were copied to ") + kTarget + ".");
    key(VK_RETURN);
    // The configuration steps run before the doctor's page shows.
    ASSERT_TRUE(soon([&] { return title() == "Configuration check" || exit_code(0) != STILL_ACTIVE; }, 1800))
        << title();
    ASSERT_EQ(title(), "Configuration check") << "the install stopped (exit " << exit_code(0) << ")";
    std::string found = text(IDC_DOC_INFO);
    EXPECT_TRUE(found == "The doctor found no configuration problems." ||
                found == "The doctor found these configuration problems:") << found;
    EXPECT_TRUE(exists(std::string(kTarget) + "\\zcdoc.dll"));
    key('N', true);                                 // Enter would press Fix while problems remain
    ASSERT_EQ(page("Finished"), "Finished");
    std::string summary = text(IDC_SUMMARY);
    EXPECT_NE(summary.find("Components installed:"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("Sample data"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("Sample Data"), std::string::npos) << summary;
    key(VK_RETURN);
    EXPECT_EQ(exit_code(60000), 0u);

    // What was chosen is there; what was not is neither copied, recorded
    // nor given a shortcut.
    EXPECT_TRUE(exists(std::string(kTarget) + "\\zcadmin.exe"));
    EXPECT_FALSE(exists(std::string(kTarget) + "\\samples"));
    std::string record = record_text();
    EXPECT_NE(record.find("zcadmin.exe"), std::string::npos) << record;
    EXPECT_EQ(record.find("samples"), std::string::npos) << record;
    EXPECT_EQ(record.find("Sample Data"), std::string::npos) << record;
    EXPECT_NE(record.find("Zelcor Admin"), std::string::npos) << record;
}

} // namespace
