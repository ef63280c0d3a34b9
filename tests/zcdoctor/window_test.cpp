// The doctor's window (zcdoctor.exe): where it opens, its status text, and
// the window itself driven in-process over the real component on an
// installation without HostData: the problem listed, fixed from the menu
// and undone through the accelerator's path, the status bar following, the
// analysis saved and read back, the list printed on the platform's
// PostScript printer, the place kept, and a missing component.
#include "vztest.h"
#include "dialog_kit.h"
#include "file_print_target.h"
#include "service_lock.h"
#include "dialogs/print_cycle.h"
#include "doctor_window.h"
#include "placement.h"
#include "resource.h"
#include <commctrl.h>

namespace {

TEST(ZcdoctorPlacement, SavedPlaceIsKeptOnScreenOrBroughtBack) {
    const RECT fallback{10, 10, 610, 410};
    const std::vector<RECT> one{{0, 0, 1024, 740}};
    const std::vector<RECT> two{{0, 0, 1024, 740}, {1024, 0, 2048, 740}};
    struct Case { const char *what; RECT saved; std::vector<RECT> areas; RECT want; } cases[] = {
        {"on screen", {100, 50, 700, 450}, one, {100, 50, 700, 450}},
        {"on the second monitor", {1200, 50, 1800, 450}, two, {1200, 50, 1800, 450}},
        {"partly off, enough showing", {-500, 100, 100, 500}, one, {-500, 100, 100, 500}},
        {"only a sliver showing", {-590, 100, 10, 500}, one, {0, 100, 600, 500}},
        {"off every monitor", {-5000, -5000, -4400, -4600}, two, {0, 0, 600, 400}},
        {"beyond the right edge", {3000, 300, 3600, 700}, one, {424, 300, 1024, 700}},
        {"larger than the screen", {-100, -100, 3000, 2000}, one, {-100, -100, 3000, 2000}},
        {"larger and off screen", {5000, 5000, 8000, 7000}, one, {0, 0, 1024, 740}},
        {"empty", {100, 100, 100, 300}, one, fallback},
        {"inverted", {700, 450, 100, 50}, one, fallback},
        {"no monitor", {100, 50, 700, 450}, {}, fallback},
    };
    for (const Case &c : cases) {
        RECT r = zcdoctor::placed_on_screen(c.saved, c.areas, fallback);
        EXPECT_TRUE(EqualRect(&r, &c.want)) << c.what << ": " << r.left << "," << r.top << "," << r.right << ","
                                            << r.bottom;
    }
}

TEST(ZcdoctorPlacement, StatusTextCountsProblemsAndShowsTheTime) {
    SYSTEMTIME t{};
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 7;
    EXPECT_EQ(zcdoctor::status_text(0, 0, t), "No problems found.   Analysed at 09:05:07");
    EXPECT_EQ(zcdoctor::status_text(1, 1, t), "1 problem, 1 unresolved.   Analysed at 09:05:07");
    EXPECT_EQ(zcdoctor::status_text(3, 0, t), "3 problems, 0 unresolved.   Analysed at 09:05:07");
}

const char kRoot[] = "Software\\Orvent\\Zelcor\\CurrentVersion";

// The resource library of the view under this program's name.
void install_resource_library() {
    const std::string dir = vzt::self_dir() + "resdll\\";
    std::string self = vzt::self_path();
    std::string base = self.substr(self.find_last_of('\\') + 1);
    base = base.substr(0, base.find_last_of('.'));
    CopyFileA((dir + "varuzav_en.rsc").c_str(), (dir + base + "_en.rsc").c_str(), FALSE);
}

// A class object for the component that cannot create it.
struct RefusingFactory : IClassFactory {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *, REFIID, void **out) override {
        *out = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The real component (or one that refuses) as this process's class object,
// so that no registration is needed.
class ComponentClass {
public:
    explicit ComponentClass(bool real) {
        com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        IUnknown *factory = &refusing_;
        if (real) {
            HMODULE m = LoadLibraryA((vzt::self_dir() + "zcdoc.dll").c_str());
            using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
            auto get = m ? reinterpret_cast<GetClassObject>(
                               reinterpret_cast<void *>(GetProcAddress(m, "DllGetClassObject")))
                         : nullptr;
            factory = nullptr;
            if (get) get(CLSID_ZCDoctor, IID_IClassFactory, reinterpret_cast<void **>(&factory));
        }
        if (factory)
            CoRegisterClassObject(CLSID_ZCDoctor, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
        if (real && factory) factory->Release();
    }
    ~ComponentClass() {
        if (cookie_) CoRevokeClassObject(cookie_);
        if (com_) CoUninitialize();
    }
    bool ok() const { return cookie_ != 0; }

private:
    RefusingFactory refusing_;
    DWORD cookie_ = 0;
    bool com_ = false;
};

std::string status_of(const zcdoctor::DoctorWindow &w) {
    char buf[256] = "";
    SendMessageA(w.status(), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buf));
    return buf;
}

std::string text_of(HWND h) {
    char buf[2048] = "";
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

// The item window whose text starts with the check's name.
HWND item_named(HWND view, const std::string &name) {
    for (HWND c = view ? GetWindow(view, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
        if (text_of(c).compare(0, name.size(), name) == 0) return c;
    return nullptr;
}

// The Check menu as the window shows it when opened.
UINT menu_state(HWND host, UINT id) {
    HMENU check = GetSubMenu(GetMenu(host), 1);
    SendMessageA(host, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(check), 1);
    return GetMenuState(check, id, MF_BYCOMMAND) & MF_GRAYED;
}

std::string stream_text(const std::string &file, const wchar_t *name) {
    std::wstring wide(file.begin(), file.end());
    IStorage *stg = nullptr;
    if (FAILED(StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg)))
        return "<no file>";
    std::string text;
    IStream *s = nullptr;
    if (SUCCEEDED(stg->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s))) {
        char buf[4096];
        ULONG got = 0;
        while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got) text.append(buf, got);
        s->Release();
    }
    stg->Release();
    return text;
}

class ZcdoctorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        install_resource_library();
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ProductHome", data_.path());   // HostData missing
        vzt::reg_set_sz(HKEY_LOCAL_MACHINE, kRoot, "ZelcorGroupName", "S-1-5-32-545");
        vzt::reg_set_sz(HKEY_CURRENT_USER, kRoot, "", "");
    }
    // The services the checks look at stay as they are while the window
    // analyses (other tests install the product's services under this lock).
    vzt::ServiceManagerLock services_;
    vzt::RegistrySandbox sandbox_;
    vzt::TempDir data_;
};

TEST_F(ZcdoctorWindow, ListsTheProblemFixesAndUndoesItFromTheMenuAndSavesTheAnalysis) {
    ComponentClass component(true);
    ASSERT_TRUE(component.ok());
    zcdoctor::DoctorWindow w(GetModuleHandleA(nullptr));
    ASSERT_TRUE(w.open());
    vzt::pump();
    ASSERT_TRUE(w.has_component());
    HWND item = item_named(w.view(), "Registry: the host-data directory");
    ASSERT_NE(item, nullptr) << "the missing HostData is listed";
    const int n = w.problem_count();
    const std::string all = std::to_string(n) + " problem" + (n == 1 ? "" : "s") + ", ";
    EXPECT_EQ(status_of(w).rfind(all + std::to_string(n) + " unresolved.", 0), 0u) << status_of(w);

    // Fix from the menu (notification 0, as a menu sends it).
    SetFocus(item);
    vzt::pump();
    EXPECT_EQ(menu_state(w.host(), ID_PROBLEM_FIX), 0u) << "Fix offered";
    EXPECT_NE(menu_state(w.host(), ID_PROBLEM_UNDO), 0u) << "nothing to undo yet";
    SendMessageA(w.host(), WM_COMMAND, MAKEWPARAM(ID_PROBLEM_FIX, 0), 0);
    vzt::pump_until([&] { return status_of(w).find(std::to_string(n - 1) + " unresolved") != std::string::npos; },
                    3000);
    DWORD type = 0;
    std::vector<BYTE> value;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "HostData", &type, &value));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(value.data())), data_.path());
    EXPECT_EQ(status_of(w).rfind(all + std::to_string(n - 1) + " unresolved.", 0), 0u) << status_of(w);
    EXPECT_NE(menu_state(w.host(), ID_PROBLEM_FIX), 0u);
    EXPECT_EQ(menu_state(w.host(), ID_PROBLEM_UNDO), 0u) << "Undo offered";

    // Undo through the accelerator's path (notification 1).
    SetFocus(item);
    SendMessageA(w.host(), WM_COMMAND, MAKEWPARAM(ID_PROBLEM_UNDO, 1), 0);
    vzt::pump();
    EXPECT_FALSE(vzt::reg_get_raw(HKEY_LOCAL_MACHINE, kRoot, "HostData", &type, &value)) << "HostData gone again";
    EXPECT_EQ(status_of(w).rfind(all + std::to_string(n) + " unresolved.", 0), 0u) << status_of(w);

    // Save: the component's streams in the compound file.
    const std::string file = data_.file("analysis.zcd");
    ASSERT_TRUE(w.save_to(file));
    EXPECT_NE(stream_text(file, L"Report").find("Registry\tRegistry: the host-data directory\tproblem\t0"),
              std::string::npos)
        << stream_text(file, L"Report");
    EXPECT_FALSE(w.save_to(data_.path())) << "a folder is refused";

    // Analyse again: a new view with the same problems.
    w.reanalyse();
    vzt::pump();
    EXPECT_NE(item_named(w.view(), "Registry: the host-data directory"), nullptr);
    EXPECT_EQ(w.problem_count(), n);
}

TEST_F(ZcdoctorWindow, PlaceIsKeptPerUserAndBroughtBackOnScreen) {
    ComponentClass component(true);
    {
        zcdoctor::DoctorWindow w(GetModuleHandleA(nullptr));
        ASSERT_TRUE(w.open());
        SetWindowPos(w.host(), nullptr, 40, 30, 620, 470, SWP_NOZORDER | SWP_NOACTIVATE);
        vzt::pump();
    }   // closing keeps the place
    DWORD type = 0;
    std::vector<BYTE> value;
    ASSERT_TRUE(vzt::reg_get_raw(HKEY_CURRENT_USER, std::string(kRoot) + "\\zcdoctor", "Geometry", &type, &value));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(value.data())), "40 30 660 500");
    {
        zcdoctor::DoctorWindow w(GetModuleHandleA(nullptr));
        ASSERT_TRUE(w.open());
        RECT r;
        GetWindowRect(w.host(), &r);
        EXPECT_EQ(r.left, 40);
        EXPECT_EQ(r.top, 30);
        EXPECT_EQ(r.right, 660);
        EXPECT_EQ(r.bottom, 500);
    }
    // A place no monitor shows.
    vzt::reg_set_sz(HKEY_CURRENT_USER, std::string(kRoot) + "\\zcdoctor", "Geometry", "-6000 -6000 -5380 -5530");
    zcdoctor::DoctorWindow w(GetModuleHandleA(nullptr));
    ASSERT_TRUE(w.open());
    RECT r;
    GetWindowRect(w.host(), &r);
    EXPECT_NE(MonitorFromRect(&r, MONITOR_DEFAULTTONULL), nullptr) << r.left << "," << r.top;
    EXPECT_EQ(r.right - r.left, 620);
}

TEST_F(ZcdoctorWindow, MissingComponentGivesTheMessageAndExitCodeWithoutACrash) {
    ComponentClass component(false);
    ASSERT_TRUE(component.ok());
    {
        zcdoctor::DoctorWindow w(GetModuleHandleA(nullptr));
        ASSERT_TRUE(w.open());
        vzt::pump();
        EXPECT_FALSE(w.has_component());
        EXPECT_EQ(w.view(), nullptr);
        EXPECT_NE(text_of(GetDlgItem(w.host(), IDC_MESSAGE)).find("not registered"), std::string::npos);
        EXPECT_NE(text_of(GetDlgItem(w.host(), IDC_MESSAGE)).find("zcadmin doctor register"), std::string::npos);
        EXPECT_EQ(status_of(w), "The doctor component is not available.");
        EXPECT_NE(menu_state(w.host(), ID_PROBLEM_FIX), 0u);
        SendMessageA(w.host(), WM_COMMAND, MAKEWPARAM(ID_PROBLEM_FIX, 1), 0);     // nothing to act on
        vzt::pump();
    }
    const std::string file = data_.file("none.zcd");
    EXPECT_EQ(zcdoctor::save_only(file.c_str()), 2);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ZcdoctorWindow, PrintFromTheMenuWritesTheProblemListOnThePostScriptPrinter) {
    vzt::FilePrinter printer(data_.file("job.ps"));
    if (!printer.ok()) GTEST_SKIP() << "no printer in this prefix (error " << printer.error() << ")";
    ComponentClass component(true);
    ASSERT_TRUE(component.ok());
    zcdoctor::DoctorWindow w(GetModuleHandleA(nullptr));
    ASSERT_TRUE(w.open());
    vzt::pump();
    ASSERT_GT(w.problem_count(), 0);
    vzt::FilePrintTarget target(printer);
    SendMessageA(w.host(), WM_COMMAND, MAKEWPARAM(ID_FILE_PRINT, 0), 0);
    vzt::pump();
    EXPECT_TRUE(target.reports.empty()) << target.reports.front();
    EXPECT_GE(target.pages, 1);
    const std::string ps = printer.wait_for_job();
    EXPECT_NE(ps.find("%%Title: Configuration Problems"), std::string::npos) << ps.substr(0, 400);
    size_t pages = 0;
    for (size_t p = ps.find("\n%%Page:"); p != std::string::npos; p = ps.find("\n%%Page:", p + 1)) ++pages;
    EXPECT_EQ(pages, static_cast<size_t>(target.pages));
}

} // namespace
