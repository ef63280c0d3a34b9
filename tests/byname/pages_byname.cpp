// The installer's pages through the exports by name, on dialogs this program
// makes from in-memory templates: the catalogue and its check list, the
// start-menu choice, a copy with progress and its first error, the welcome
// picture and the agreement text.
#include "byname.h"
#include "dialog_kit.h"
#include "vztest.h"
#include <commctrl.h>
#include <cstdio>
#include <functional>
#include <string>

namespace {

typedef void (*server_config_fn)(int);
typedef void (*add_component_fn)(const char *, const char *, int, int, const char *);
typedef void (*select_fn)(const char *, int);
typedef int (*is_selected_fn)(const char *);
typedef int (*first_component_fn)(int, int, int, char *, int *, char *, int *, int *, int *);
typedef int (*next_component_fn)(char *, int *, char *, int *, int *, int *);
typedef void *(*comp_init_fn)(HWND, int, int);
typedef void (*update_fn)(HWND);
typedef void *(*sma_create_fn)(void **);
typedef void (*sma_destroy_fn)(void *);
typedef void (*sma_add_item_fn)(void *, const char *, const char *, int, int, const char *);
typedef void (*sma_add_ds_fn)(void *, const char *);
typedef int (*sma_first_sel_fn)(void *, char *);
typedef int (*sma_next_sel_fn)(void *, char *);
typedef void *(*sma_init_fn)(HWND, void *, int, int, int);
typedef void *(*copy_start_fn)(HWND, int, int, int, const char *, const char *, DWORD);
typedef void (*copy_error_fn)(HWND, int *, char *, DWORD *);
typedef void *(*welcome_fn)(HWND, int, const char *);
typedef void *(*agreement_fn)(HWND, int, const char *);

constexpr WORD kList = 100, kList2 = 101, kCancel = 900;

struct Seen {
    int selchanges = 0;
    bool closed = false;
    int kind = -1;
    char path[MAX_PATH] = "";
    DWORD code = 99;
};

INT_PTR CALLBACK page_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(w, DWLP_USER, lp);
        return FALSE;
    }
    auto *seen = reinterpret_cast<Seen *>(GetWindowLongPtrW(w, DWLP_USER));
    if (!seen) return FALSE;
    if (msg == WM_COMMAND && LOWORD(wp) == kList && HIWORD(wp) == LBN_SELCHANGE) ++seen->selchanges;
    if (msg == WM_CLOSE) {
        static auto get_error = byname::fn<copy_error_fn>("varuzav_get_copydir_error");
        get_error(w, &seen->kind, seen->path, &seen->code);
        seen->closed = true;
        return TRUE;
    }
    return FALSE;
}

RECT item_rect(HWND list, int i) {
    RECT r = {};
    SendMessageW(list, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    return r;
}

TEST(PagesByName, ComponentsListedDrawnAndChosen) {
    auto server_config = byname::fn<server_config_fn>("varuzav_comp_server_config");
    auto add = byname::fn<add_component_fn>("varuzav_comp_add_component");
    auto select = byname::fn<select_fn>("varuzav_comp_select");
    auto is_selected = byname::fn<is_selected_fn>("varuzav_comp_is_selected");
    auto first = byname::fn<first_component_fn>("varuzav_comp_first_component");
    auto next = byname::fn<next_component_fn>("varuzav_comp_next_component");
    auto init = byname::fn<comp_init_fn>("varuzav_comp_init_dialog");
    auto update = byname::fn<update_fn>("varuzav_comp_update_data");
    ASSERT_TRUE(server_config && add && select && is_selected && first && next && init && update);

    server_config(0);
    add("Byname Client", "c1 c2 c3", 0, 4, "100 200 300");
    add("Byname Docs", "d1", 0, 0, "4096");
    add("Byname Server", "s1", 0, 1, "1");
    select("Byname Docs", 0);

    vzt::DialogTemplate t;
    t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 5, 200, 80, kList);
    Seen seen;
    HWND dlg = vzt::create_dialog(t, page_proc, reinterpret_cast<LPARAM>(&seen));
    ASSERT_NE(dlg, nullptr);
    ASSERT_NE(init(dlg, kList, kCancel), nullptr);
    HWND list = GetDlgItem(dlg, kList);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
    int client = static_cast<int>(SendMessageA(list, LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>("Byname Client")));
    int docs = static_cast<int>(SendMessageA(list, LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>("Byname Docs")));
    ASSERT_GE(client, 0);
    ASSERT_GE(docs, 0);

    // Drawn: the checked box holds its mark, the clear one none, each row
    // its size at the right.
    vzt::pump();
    {
        vzt::Capture cap(list);
        ASSERT_TRUE(cap.ok());
        RECT cl;
        GetClientRect(list, &cl);
        auto inner = [&](int i) {
            RECT r = item_rect(list, i);
            RECT b = {r.left + 3, r.top + (r.bottom - r.top - 13) / 2 + 3, r.left + 12,
                      r.top + (r.bottom - r.top - 13) / 2 + 12};
            return b;
        };
        EXPECT_GE(cap.count(inner(client), vzt::is_dark), 4);
        EXPECT_EQ(cap.count(inner(docs), vzt::is_dark), 0);
        for (int i : {client, docs}) {
            RECT r = item_rect(list, i);
            RECT size = {cl.right - 40, r.top, cl.right - 2, r.bottom};
            EXPECT_GT(cap.count(size, vzt::is_dark), 10);
        }
    }

    // The user ticks Docs and unticks Client; OK stores the choice.
    RECT r = item_rect(list, docs);
    int mid = (r.top + r.bottom) / 2;
    vzt::click(list, r.left + 7, mid);
    SendMessageW(list, LB_SETCURSEL, client, 0);
    vzt::key(list, VK_SPACE, L' ');
    vzt::pump();
    EXPECT_EQ(seen.selchanges, 2);
    update(dlg);
    EXPECT_EQ(is_selected("Byname Client"), 0);
    EXPECT_EQ(is_selected("Byname Docs"), 1);
    EXPECT_EQ(is_selected("Byname Server"), 0);

    // The choice handed back through the iteration.
    char name[256], archive[256];
    int delta = 0, flag = 0, size = 0, more = 0;
    std::string chosen;
    for (int got = first(1, 1, 0, name, &delta, archive, &flag, &size, &more); got;
         got = next(name, &delta, archive, &flag, &size, &more))
        if (std::string(name).rfind("Byname", 0) == 0) chosen += std::string(name) + "/" + archive + ";";
    EXPECT_EQ(chosen, "Byname Docs/d1;");
    DestroyWindow(dlg);
}

TEST(PagesByName, StartMenuChoiceHandedBack) {
    auto create = byname::fn<sma_create_fn>("varuzav_sma_create_handle");
    auto destroy = byname::fn<sma_destroy_fn>("varuzav_sma_destroy_handle");
    auto add = byname::fn<sma_add_item_fn>("varuzav_sma_add_item");
    auto add_ds = byname::fn<sma_add_ds_fn>("varuzav_sma_add_ds_component");
    auto first_sel = byname::fn<sma_first_sel_fn>("varuzav_sma_first_selected_item");
    auto next_sel = byname::fn<sma_next_sel_fn>("varuzav_sma_next_selected_item");
    auto init = byname::fn<sma_init_fn>("varuzav_sma_init_dialog");
    auto update = byname::fn<update_fn>("varuzav_sma_update_data");
    ASSERT_TRUE(create && destroy && add && add_ds && first_sel && next_sel && init && update);
    void *h = nullptr;
    ASSERT_EQ(create(&h), h);
    add(h, "Zelcor Explorer", "explorer", 1, 0, "Client");
    add(h, "Release Notes", "notes", 0, 1, "Docs");
    add(h, "Server Admin", "admin", 1, 1, "Server");
    add_ds(h, "Server");
    vzt::DialogTemplate t;
    t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 5, 200, 50, kList);
    t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 60, 200, 50, kList2);
    HWND dlg = vzt::create_dialog(t);
    ASSERT_NE(init(dlg, h, kList, kList2, 0), nullptr);
    HWND second = GetDlgItem(dlg, kList2);
    ASSERT_EQ(SendMessageW(second, LB_GETCOUNT, 0, 0), 2);
    // Tick both entries of the second list: the disabled one stays clear.
    for (int i = 0; i < 2; ++i) {
        RECT r = item_rect(second, i);
        vzt::click(second, r.left + 7, (r.top + r.bottom) / 2);
    }
    update(dlg);
    std::string chosen;
    char label[260];
    for (int got = first_sel(h, label); got; got = next_sel(h, label)) chosen += std::string(label) + ";";
    EXPECT_EQ(chosen, "Zelcor Explorer;Release Notes;");
    DestroyWindow(dlg);
    destroy(h);
}

TEST(PagesByName, CopyWithProgressAndTheFirstError) {
    auto start = byname::fn<copy_start_fn>("varuzav_start_copydir_progress");
    ASSERT_NE(start, nullptr);
    vzt::TempDir src, dst;
    CreateDirectoryA(src.file("bin").c_str(), nullptr);
    CreateDirectoryA(src.file("empty").c_str(), nullptr);
    vzt::write_file(src.file("bin\\tool.exe"), std::string(300000, 'x'));
    vzt::write_file(src.file("readme.txt"), std::string(700, 'r'));
    vzt::DialogTemplate t(220, 80);
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 10, 200, 10, 301);
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 24, 40, 10, 302);
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 40, 200, 12, 300);
    Seen seen;
    HWND dlg = vzt::create_dialog(t, page_proc, reinterpret_cast<LPARAM>(&seen));
    ASSERT_NE(start(dlg, 300, 301, 302, src.path().c_str(), dst.path().c_str(), 300700), nullptr);
    ASSERT_TRUE(vzt::pump_until([&] { return seen.closed; }, 60000));
    EXPECT_EQ(seen.code, 0u);
    char percent[16] = "";
    GetDlgItemTextA(dlg, 302, percent, sizeof percent);
    EXPECT_STREQ(percent, "100%");
    EXPECT_EQ(vzt::read_file(dst.file("bin\\tool.exe")).size(), 300000u);
    EXPECT_TRUE(GetFileAttributesA(dst.file("empty").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    DestroyWindow(dlg);

    // Again, with the destination's copy of the tool held open.
    HANDLE held = CreateFileA(dst.file("bin\\tool.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Seen again;
    dlg = vzt::create_dialog(t, page_proc, reinterpret_cast<LPARAM>(&again));
    ASSERT_NE(start(dlg, 300, 301, 302, src.path().c_str(), dst.path().c_str(), 300700), nullptr);
    bool closed = vzt::pump_until([&] { return again.closed; }, 60000);
    CloseHandle(held);
    ASSERT_TRUE(closed);
    EXPECT_EQ(again.kind, 1);
    EXPECT_STREQ(again.path, "bin\\tool.exe");
    EXPECT_EQ(again.code, DWORD(ERROR_SHARING_VIOLATION));
    DestroyWindow(dlg);
}

TEST(PagesByName, WelcomePictureAndAgreementText) {
    auto welcome = byname::fn<welcome_fn>("varuzav_welcome");
    auto agreement = byname::fn<agreement_fn>("varuzav_init_license_agreement");
    ASSERT_TRUE(welcome && agreement);
    static HMODULE riched = LoadLibraryA("riched20.dll");
    ASSERT_NE(riched, nullptr);
    vzt::TempDir dir;
    std::vector<RGBQUAD> table(256);
    table[1] = {40, 160, 250, 0};       // orange
    table[2] = {120, 20, 20, 0};        // dark blue
    std::string bmp = dir.file("welcome.bmp");
    ASSERT_TRUE(vzt::write_bmp(bmp, 80, 40, 8, table, [](int, int y) { return y < 20 ? 1 : 2; }));
    std::string rtf = dir.file("license.rtf");
    vzt::write_file(rtf, "{\\rtf1\\ansi Read these terms.\\par}");

    vzt::DialogTemplate t(240, 160);
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 90, 200, 10, 500, L"Welcome");
    t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 110, 200, 40, 501);
    HWND dlg = vzt::create_dialog(t);
    ASSERT_NE(welcome(dlg, 500, bmp.c_str()), nullptr);
    ASSERT_NE(agreement(dlg, 501, rtf.c_str()), nullptr);
    vzt::pump();
    HWND pic = GetDlgItem(dlg, -1);
    ASSERT_NE(pic, nullptr);
    vzt::Capture cap(pic);
    ASSERT_TRUE(cap.ok());
    EXPECT_TRUE(vzt::is_near(cap.pixel(40, 10), RGB(250, 160, 40), 8)) << std::hex << cap.pixel(40, 10);
    EXPECT_TRUE(vzt::is_near(cap.pixel(40, 30), RGB(20, 20, 120), 8)) << std::hex << cap.pixel(40, 30);
    char text[256] = "";
    GetWindowTextA(GetDlgItem(dlg, 501), text, sizeof text);
    EXPECT_NE(std::string(text).find("Read these terms."), std::string::npos) << text;
    DestroyWindow(dlg);
}

} // namespace

namespace {

// A visible page dialog owned by a thread of its own that keeps pumping
// messages until it is told to end.
class ForeignPage {
public:
    ForeignPage() {
        ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &ForeignPage::run, this, 0, &thread_id_);
        WaitForSingleObject(ready_, 10000);
    }
    ~ForeignPage() {
        PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    HWND dialog() const { return dialog_; }

private:
    static DWORD WINAPI run(void *p) {
        auto *self = static_cast<ForeignPage *>(p);
        vzt::DialogTemplate t(240, 200);
        t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 5, 200, 40, kList);
        t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 50, 200, 40, kList2);
        t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 100, 200, 10, 301);
        t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 112, 40, 10, 302);
        t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 124, 200, 12, 300);
        t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 140, 200, 10, 500, L"Welcome");
        t.add(vzt::kStatic, WS_CHILD | WS_VISIBLE, 10, 152, 200, 40, 501);
        self->dialog_ = vzt::create_dialog(t);
        // The queue exists before anyone posts to it.
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(self->ready_);
        while (GetMessageA(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        DestroyWindow(self->dialog_);
        return 0;
    }
    HANDLE ready_ = nullptr, thread_ = nullptr;
    DWORD thread_id_ = 0;
    HWND dialog_ = nullptr;
};

// Ends the program with a message when a call has not returned in time, so
// that a deadlock fails the test instead of stalling the run.
class Watchdog {
public:
    explicit Watchdog(DWORD ms) : ms_(ms) {
        done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &Watchdog::run, this, 0, nullptr);
    }
    ~Watchdog() {
        SetEvent(done_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(done_);
    }
    const char *what = "";

private:
    static DWORD WINAPI run(void *p) {
        auto *self = static_cast<Watchdog *>(p);
        if (WaitForSingleObject(self->done_, self->ms_) == WAIT_TIMEOUT) {
            std::fprintf(stderr, "FAILED: %s did not return\n", self->what);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        return 0;
    }
    HANDLE done_ = nullptr, thread_ = nullptr;
    DWORD ms_;
};

TEST(PagesByName, AnotherThreadsDialogIsRefusedByEveryPage) {
    auto add = byname::fn<add_component_fn>("varuzav_comp_add_component");
    auto comp_init = byname::fn<comp_init_fn>("varuzav_comp_init_dialog");
    auto create = byname::fn<sma_create_fn>("varuzav_sma_create_handle");
    auto destroy = byname::fn<sma_destroy_fn>("varuzav_sma_destroy_handle");
    auto add_item = byname::fn<sma_add_item_fn>("varuzav_sma_add_item");
    auto sma_init = byname::fn<sma_init_fn>("varuzav_sma_init_dialog");
    auto copy = byname::fn<copy_start_fn>("varuzav_start_copydir_progress");
    auto welcome = byname::fn<welcome_fn>("varuzav_welcome");
    auto agreement = byname::fn<agreement_fn>("varuzav_init_license_agreement");
    ASSERT_TRUE(add && comp_init && create && destroy && add_item && sma_init && copy && welcome && agreement);
    static HMODULE riched = LoadLibraryA("riched20.dll");
    ASSERT_NE(riched, nullptr);
    add("Foreign Client", "f1", 0, 0, "100");
    void *h = nullptr;
    create(&h);
    add_item(h, "Foreign Item", "x", 1, 0, nullptr);
    vzt::TempDir src, dst, files;
    vzt::write_file(src.file("a.txt"), "a");
    std::string bmp = files.file("w.bmp");
    ASSERT_TRUE(vzt::write_bmp(bmp, 8, 8, 24, {}, nullptr, [](int, int) { return RGB(1, 2, 3); }));
    std::string rtf = files.file("l.rtf");
    vzt::write_file(rtf, "{\\rtf1\\ansi Terms.\\par}");

    ForeignPage page;
    HWND dlg = page.dialog();
    ASSERT_NE(dlg, nullptr);
    ASSERT_TRUE(IsWindowVisible(dlg));
    struct Case { const char *what; std::function<void *()> call; } cases[] = {
        {"varuzav_comp_init_dialog", [&] { return comp_init(dlg, kList, kCancel); }},
        {"varuzav_sma_init_dialog", [&] { return sma_init(dlg, h, kList, kList2, 0); }},
        {"varuzav_start_copydir_progress",
         [&] { return copy(dlg, 300, 301, 302, src.path().c_str(), dst.path().c_str(), 1); }},
        {"varuzav_welcome", [&] { return welcome(dlg, 500, bmp.c_str()); }},
        {"varuzav_init_license_agreement", [&] { return agreement(dlg, 501, rtf.c_str()); }},
    };
    for (const Case &c : cases) {
        Watchdog dog(20000);
        dog.what = c.what;
        SetLastError(0);
        void *got = c.call();
        DWORD why = GetLastError();
        EXPECT_EQ(got, nullptr) << c.what;
        EXPECT_TRUE(why == ERROR_INVALID_WINDOW_HANDLE || why == ERROR_ACCESS_DENIED) << c.what << ": " << why;
    }
    // The other thread's page was left as it was.
    EXPECT_EQ(SendMessageW(GetDlgItem(dlg, kList), LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(GetDlgItem(dlg, kList2), LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(GetDlgItem(dlg, -1), nullptr) << "no picture";
    char cls[32] = "";
    GetClassNameA(GetDlgItem(dlg, 501), cls, sizeof cls);
    EXPECT_STRCASEEQ(cls, "Static") << "the placeholder is still there";
    EXPECT_EQ(GetFileAttributesA(dst.file("a.txt").c_str()), INVALID_FILE_ATTRIBUTES) << "nothing copied";
    destroy(h);
}

} // namespace
