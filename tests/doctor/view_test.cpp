// The problem view driven with real messages: layout and scroll sizes, focus
// and the fix button, keyboard moves, scrolling, WM_SIZE, the context menu
// answered from a timer, the repairs and the default buttons.
#include "view_fixture.h"
#include <richedit.h>
#include <thread>

namespace {

using dt::ViewTest;

void add_items(const dt::ScriptApi &s, std::initializer_list<int> heights) {
    static const char *names[] = {"a", "b", "c", "d", "e", "f"};
    int i = 0;
    for (int h : heights) {
        zcdoc_script_check c = dt::problem("Registry", names[i++]);
        c.window_height = h;
        s.add(&c);
    }
}

TEST_F(ViewTest, ItemsAreStackedByTheLineRuleAndTheScrollSizesFollow) {
    zcdoc_script_check fine = dt::problem("Registry", "fine");
    fine.problem = 0;
    s.add(&fine);                     // no problem: no window
    add_items(s, {40, 60, 30});
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(view->item_count(), 3);
    EXPECT_EQ(dt::count(s.log(), "CreateItemWindow"), 3);
    EXPECT_EQ(dt::count(s.log(), "GetItemContext"), 1);
    EXPECT_FALSE(::IsWindowVisible(button(IDC_DOCTOR_PLACEHOLDER)));

    RECT client{};
    ::GetClientRect(view->hwnd(), &client);
    const int W = client.right, H = client.bottom, L = view->line_height();
    ASSERT_GT(L, 0);
    int y = L / 2;
    const int heights[] = {40, 60, 30};
    for (int i = 0; i < 3; ++i) {
        RECT r = item_rect(i);
        EXPECT_EQ(r.left, 2) << i;
        EXPECT_EQ(r.top, y) << i;
        EXPECT_EQ(r.right - r.left, W - 4) << i;
        EXPECT_EQ(r.bottom - r.top, heights[i]) << i;
        y += heights[i] + L;
    }
    EXPECT_EQ(view->total_size().cx, W);
    EXPECT_EQ(view->total_size().cy, y - L / 2);
    EXPECT_EQ(view->page_size().cy, H - L);
    EXPECT_EQ(view->page_size().cx, W);
    EXPECT_EQ(view->line_size().cy, L);
    EXPECT_EQ(view->line_size().cx, view->avg_char_width());
    EXPECT_EQ(view->doc().title(), "Configuration Problems");
}

TEST_F(ViewTest, NoProblemsNoItemWindowsAndNoContext) {
    zcdoc_script_check fine = dt::problem("Registry", "fine");
    fine.problem = 0;
    s.add(&fine);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(item(0), nullptr);
    EXPECT_EQ(dt::count(s.log(), "GetItemContext"), 0);
    EXPECT_EQ(view->unresolved_count(), 0);
}

TEST_F(ViewTest, FixButtonFollowsTheFocusedItem) {
    struct Case { int state; unsigned caps; int no_repair; bool enabled; } cases[] = {
        {0, ZCD_CAN_FIX, 0, true},
        {0, ZCD_CAN_ALTERNATE, 0, true},
        {0, ZCD_CAN_UNDO, 0, false},
        {5, ZCD_CAN_FIX, 0, false},        // unresolved for the menu, not for the button
        {1, ZCD_CAN_FIX, 0, false},
        {0, ZCD_CAN_FIX, 1, false},        // no repair interface
    };
    static const char *names[] = {"c0", "c1", "c2", "c3", "c4", "c5"};
    int n = 0;
    for (const Case &c : cases) {
        zcdoc_script_check k = dt::problem("Access", names[n++], c.caps);
        k.state = c.state;
        k.no_repair = c.no_repair;
        s.add(&k);
    }
    ASSERT_NE(open(), nullptr);
    for (int i = 0; i < n; ++i) {
        ::EnableWindow(button(IDC_DOCTOR_FIX), !cases[i].enabled);
        ::SetFocus(item(i));
        vzt::pump();
        EXPECT_EQ(view->focused_item(), item(i)) << i;
        EXPECT_EQ(::IsWindowEnabled(button(IDC_DOCTOR_FIX)) != 0, cases[i].enabled) << i;
    }
}

bool shift(bool down) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    return ::SetKeyboardState(keys) != 0;
}

TEST_F(ViewTest, TabMovesBetweenItemsLeavesTheViewAndComesBackAtTheEnteredEnd) {
    add_items(s, {30, 30, 30});
    ASSERT_NE(open(), nullptr);
    ::SetFocus(view->hwnd());
    vzt::pump();
    EXPECT_EQ(::GetFocus(), item(0)) << "the view hands its focus to the first item";
    vzt::key(item(0), VK_TAB);
    EXPECT_EQ(::GetFocus(), item(1));
    vzt::key(item(1), VK_TAB);
    vzt::key(item(2), VK_TAB);
    HWND outside = ::GetFocus();
    EXPECT_NE(::GetParent(outside), view->hwnd()) << "Tab from the last item leaves the view";
    EXPECT_EQ(view->focused_item(), item(0));
    ::SetFocus(view->hwnd());
    EXPECT_EQ(::GetFocus(), item(0));

    ASSERT_TRUE(shift(true));
    vzt::key(item(0), VK_TAB);          // Shift+Tab from the first: out, and back at the last
    shift(false);
    EXPECT_NE(::GetParent(::GetFocus()), view->hwnd());
    EXPECT_EQ(view->focused_item(), item(2));
}

TEST_F(ViewTest, PageKeysScrollByAPageAndStopAtTheEnds) {
    add_items(s, {150, 150, 150, 150});
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(::GetWindowLongW(view->hwnd(), GWL_STYLE) & WS_VSCROLL);
    RECT client{};
    ::GetClientRect(view->hwnd(), &client);
    const int page = view->page_size().cy;
    const int top0 = item_rect(0).top;
    ::SetFocus(item(0));
    vzt::key(item(0), VK_PRIOR);        // at the top: nothing moves
    EXPECT_EQ(view->scroll_position().y, 0);
    vzt::key(item(0), VK_NEXT);
    EXPECT_EQ(view->scroll_position().y, page);
    EXPECT_EQ(item_rect(0).top, top0 - page) << "the items move with the scroll position";
    for (int i = 0; i < 10; ++i) vzt::key(::GetFocus(), VK_NEXT);
    const int bottom = view->total_size().cy - client.bottom;
    EXPECT_EQ(view->scroll_position().y, bottom);
    ::SendMessageW(view->hwnd(), WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(view->scroll_position().y, bottom - view->line_size().cy);
    ::SendMessageW(view->hwnd(), WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(view->scroll_position().y, 0);
    EXPECT_EQ(item_rect(0).top, top0);
}

TEST_F(ViewTest, SizeChangeLaysTheItemsOutAgain) {
    add_items(s, {30, 30});
    ASSERT_NE(open(), nullptr);
    RECT r{};
    ::GetWindowRect(view->hwnd(), &r);
    ::SetWindowPos(view->hwnd(), nullptr, 0, 0, (r.right - r.left) - 60, r.bottom - r.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    vzt::pump();
    RECT client{};
    ::GetClientRect(view->hwnd(), &client);
    EXPECT_EQ(item_rect(1).right - item_rect(1).left, client.right - 4);
    EXPECT_EQ(view->total_size().cx, client.right);
    EXPECT_TRUE(::IsWindowVisible(view->hwnd()));
}

TEST_F(ViewTest, RequestResizeSizesTheItemWithoutMovingIt) {
    add_items(s, {30, 30});
    ASSERT_NE(open(), nullptr);
    RECT before = item_rect(1);
    REQRESIZE req{};
    req.nmhdr.hwndFrom = item(1);
    req.nmhdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(item(1)));
    req.nmhdr.code = EN_REQUESTRESIZE;
    req.rc = RECT{0, 0, 120, 77};
    ::SendMessageW(view->hwnd(), WM_NOTIFY, req.nmhdr.idFrom, reinterpret_cast<LPARAM>(&req));
    RECT after = item_rect(1);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, 120);
    EXPECT_EQ(after.bottom - after.top, 77);
}

// The context menu, answered from a timer while it tracks: the states of
// the three problem commands, then a choice (0: none).
struct MenuAnswer {
    static MenuAnswer *current;
    UINT choose = 0;
    HWND dialog = nullptr;
    bool seen = false;
    UINT fix = 0, undo = 0, alternate = 0;
    RECT rect{};                      // the menu's window, on the screen
    static void CALLBACK timer(HWND, UINT, UINT_PTR id, DWORD) {
        MenuAnswer *a = current;
        HWND menu_window = ::FindWindowW(L"#32768", nullptr);
        if (!a || !menu_window || !::IsWindowVisible(menu_window)) return;
        ::KillTimer(nullptr, id);
        HMENU menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
        a->seen = menu != nullptr;
        ::GetWindowRect(menu_window, &a->rect);
        a->fix = ::GetMenuState(menu, ID_PROBLEM_FIX, MF_BYCOMMAND);
        a->undo = ::GetMenuState(menu, ID_PROBLEM_UNDO, MF_BYCOMMAND);
        a->alternate = ::GetMenuState(menu, ID_PROBLEM_ALTERNATE, MF_BYCOMMAND);
        ::EndMenu();
        if (a->choose) ::PostMessageW(a->dialog, WM_COMMAND, a->choose, 0);
    }
};
MenuAnswer *MenuAnswer::current = nullptr;

// The context-menu message sent to target (the view, or an item that hands
// it on) for item, with a point on the screen.
MenuAnswer context_menu(HWND target, HWND item, HWND dialog, UINT choose, POINT at = POINT{5, 5}) {
    MenuAnswer a;
    a.choose = choose;
    a.dialog = dialog;
    MenuAnswer::current = &a;
    UINT_PTR t = ::SetTimer(nullptr, 0, 30, &MenuAnswer::timer);
    ::SendMessageW(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(item),
                   MAKELPARAM(static_cast<short>(at.x), static_cast<short>(at.y)));
    ::KillTimer(nullptr, t);
    vzt::pump();
    MenuAnswer::current = nullptr;
    return a;
}

bool grayed(UINT state) { return (state & MF_GRAYED) != 0; }

TEST_F(ViewTest, ContextMenuEnablesTheCommandsByCapabilitiesAndState) {
    struct Case { int state; unsigned caps; bool fix, undo, alternate; } cases[] = {
        {0, ZCD_CAN_FIX, true, false, false},
        {0, ZCD_CAN_ALTERNATE | ZCD_CAN_UNDO, false, false, true},
        {1, ZCD_CAN_UNDO | ZCD_CAN_FIX, false, true, false},
        {4, ZCD_CAN_FIX | ZCD_CAN_ALTERNATE, false, false, false},
        {5, ZCD_CAN_FIX, true, false, false},     // above 4: unresolved
        {-1, ZCD_CAN_FIX | ZCD_CAN_UNDO, true, false, false},
    };
    static const char *names[] = {"m0", "m1", "m2", "m3", "m4", "m5"};
    int n = 0;
    for (const Case &c : cases) {
        zcdoc_script_check k = dt::problem("Registry", names[n++], c.caps);
        k.state = c.state;
        s.add(&k);
    }
    ASSERT_NE(open(), nullptr);
    for (int i = 0; i < n; ++i) {
        MenuAnswer a = context_menu(view->hwnd(), item(i), host, 0);
        ASSERT_TRUE(a.seen) << i;
        EXPECT_EQ(!grayed(a.fix), cases[i].fix) << i;
        EXPECT_EQ(!grayed(a.undo), cases[i].undo) << i;
        EXPECT_EQ(!grayed(a.alternate), cases[i].alternate) << i;
    }
    // The view itself, or a window that is not an item: no menu.
    MenuAnswer none = context_menu(view->hwnd(), view->hwnd(), host, 0);
    EXPECT_FALSE(none.seen);
}

TEST_F(ViewTest, ContextMenuOpensAtThePointerOrAtTheFocusedItemForTheKeyboard) {
    add_items(s, {40, 40});
    ASSERT_NE(open(), nullptr);
    // The host away from the screen's origin, where a second conversion of
    // the point shows.
    ::SetWindowPos(host, nullptr, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    vzt::pump();
    RECT second{};
    ::GetWindowRect(item(1), &second);
    struct Case { POINT sent; POINT want; const char *what; } cases[] = {
        {{second.left + 30, second.top + 10}, {second.left + 30, second.top + 10}, "right click"},
        {{-1, -1}, {second.left, second.top}, "context-menu key"},
    };
    for (const Case &c : cases) {
        ::SetFocus(item(1));
        // Sent to the item, whose default handling passes it to the view.
        MenuAnswer a = context_menu(item(1), item(1), host, 0, c.sent);
        ASSERT_TRUE(a.seen) << c.what;
        EXPECT_EQ(a.rect.left, c.want.x) << c.what;
        EXPECT_EQ(a.rect.top, c.want.y) << c.what;
    }
}

TEST_F(ViewTest, FixingTheLastProblemSwapsTheDefaultButtonAndUndoSwapsItBack) {
    zcdoc_script_check a = dt::problem("Registry", "a");
    a.prepare_data = 42;
    s.add(&a);
    zcdoc_script_check b = dt::problem("Access", "b", ZCD_CAN_FIX | ZCD_CAN_UNDO | ZCD_FIX_BY_UI);
    b.prepare_data = 7;
    s.add(&b);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(view->unresolved_count(), 2);

    ::SetFocus(item(0));
    context_menu(view->hwnd(), item(0), host, ID_PROBLEM_FIX);
    std::string log = s.log();
    EXPECT_EQ(dt::count(log, "PrepareFix a"), 1);
    EXPECT_EQ(dt::count(log, "Fix a data=42"), 1) << "the preparation's data is handed on";
    EXPECT_EQ(view->unresolved_count(), 1);
    EXPECT_EQ(default_id(), IDC_DOCTOR_NEXT);
    EXPECT_FALSE(::IsWindowEnabled(button(IDC_DOCTOR_FIX)));

    ::SetFocus(item(1));
    EXPECT_TRUE(::IsWindowEnabled(button(IDC_DOCTOR_FIX)));
    ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDC_DOCTOR_FIX, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button(IDC_DOCTOR_FIX)));
    EXPECT_EQ(dt::count(s.log(), "FixWithUI b data=7"), 1) << "fix through the repair window";
    EXPECT_EQ(view->unresolved_count(), 0);
    EXPECT_EQ(default_id(), IDC_DOCTOR_FINISH);
    EXPECT_TRUE(is_default_style(IDC_DOCTOR_FINISH));
    EXPECT_FALSE(is_default_style(IDC_DOCTOR_NEXT));
    EXPECT_EQ(::GetFocus(), button(IDC_DOCTOR_FINISH));
    EXPECT_FALSE(::IsWindowEnabled(button(IDC_DOCTOR_FIX)));

    ::SetFocus(item(1));
    context_menu(view->hwnd(), item(1), host, ID_PROBLEM_UNDO);
    EXPECT_EQ(dt::count(s.log(), "Undo b data=7"), 1);
    EXPECT_EQ(view->unresolved_count(), 1);
    EXPECT_EQ(default_id(), IDC_DOCTOR_NEXT);
    EXPECT_TRUE(is_default_style(IDC_DOCTOR_NEXT));
    EXPECT_FALSE(is_default_style(IDC_DOCTOR_FINISH));

    // A fix of an item already resolved is no transition.
    ::SetFocus(item(0));
    ::SendMessageW(host, WM_COMMAND, ID_PROBLEM_FIX, 0);
    EXPECT_EQ(view->unresolved_count(), 1);
}

// What the item window shows right of its text, once painted.
COLORREF shown_background(HWND item) {
    ::RedrawWindow(item, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    vzt::pump();
    RECT r{};
    ::GetClientRect(item, &r);
    HDC dc = ::GetDC(item);
    COLORREF c = ::GetPixel(dc, r.right - 3, r.bottom / 2);
    ::ReleaseDC(item, dc);
    return c;
}

TEST_F(ViewTest, AClickHighlightsAProblemAndFixAndUndoShowAtOnce) {
    add_items(s, {40, 40});
    zcdoc_script_check done = dt::problem("Access", "done");
    done.state = 1;                   // repaired before the view opened
    done.window_height = 40;
    s.add(&done);
    ASSERT_NE(open(), nullptr);
    using V = vz::ZCD_ProblemView;
    const COLORREF plain = ::GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(view->item_background(item(0)), plain) << "nothing is current before a click";
    EXPECT_EQ(view->item_background(item(2)), V::kRepaired);
    EXPECT_EQ(shown_background(item(2)), V::kRepaired);

    // A click on the second problem makes it the current one, on screen too.
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP}) ::SendMessageW(item(1), m, m == WM_LBUTTONDOWN ? MK_LBUTTON : 0, MAKELPARAM(5, 5));
    vzt::pump();
    EXPECT_EQ(view->highlighted_item(), item(1));
    EXPECT_EQ(shown_background(item(1)), V::kCurrent);
    EXPECT_EQ(shown_background(item(0)), plain);
    EXPECT_TRUE(::IsWindowEnabled(button(IDC_DOCTOR_FIX)));

    // Fix: shown repaired at once, Fix off, Undo offered; Undo brings it back.
    const int open_before = view->unresolved_count();
    ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDC_DOCTOR_FIX, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button(IDC_DOCTOR_FIX)));
    EXPECT_EQ(view->unresolved_count(), open_before - 1);
    EXPECT_EQ(shown_background(item(1)), V::kRepairedCurrent);
    EXPECT_FALSE(::IsWindowEnabled(button(IDC_DOCTOR_FIX)));
    ::SetFocus(item(1));
    context_menu(view->hwnd(), item(1), host, ID_PROBLEM_UNDO);
    EXPECT_EQ(view->unresolved_count(), open_before);
    EXPECT_EQ(shown_background(item(1)), V::kCurrent);
    EXPECT_TRUE(::IsWindowEnabled(button(IDC_DOCTOR_FIX))) << "the open problem can be fixed again";

    // The highlight moves with the focus; the repaired one keeps its green.
    ::SetFocus(item(0));
    vzt::pump();
    EXPECT_EQ(shown_background(item(0)), V::kCurrent);
    EXPECT_EQ(shown_background(item(1)), plain);
    EXPECT_EQ(shown_background(item(2)), V::kRepaired);
}

TEST_F(ViewTest, UndoGoesThroughTheRepairWindowWhenTheItemAsksForIt) {
    zcdoc_script_check a = dt::problem("Registry", "a", ZCD_CAN_FIX | ZCD_CAN_UNDO | ZCD_UNDO_BY_UI);
    a.state = 1;                      // resolved already
    a.prepare_data = 5;
    s.add(&a);
    ASSERT_NE(open(), nullptr);
    ::SetFocus(item(0));
    ::SendMessageW(host, WM_COMMAND, ID_PROBLEM_UNDO, 0);
    const std::string log = s.log();
    EXPECT_EQ(dt::count(log, "PrepareUndo a"), 1);
    EXPECT_EQ(dt::count(log, "UndoWithUI a data=5"), 1);
    EXPECT_EQ(dt::count(log, "\nUndo a"), 0);
}

TEST_F(ViewTest, DeclinedOrFailedResolutionsLeaveTheCounter) {
    zcdoc_script_check declined = dt::problem("Registry", "declined");
    declined.prepare_declined = 1;
    s.add(&declined);
    zcdoc_script_check failing = dt::problem("Registry", "failing");
    failing.repair_hr = E_FAIL;
    s.add(&failing);
    zcdoc_script_check sfalse = dt::problem("Registry", "sfalse", ZCD_CAN_ALTERNATE);
    sfalse.resolve_hr = S_FALSE;
    s.add(&sfalse);
    zcdoc_script_check noprep = dt::problem("Registry", "noprep", ZCD_CAN_ALTERNATE);
    noprep.prepare_hr = E_NOTIMPL;
    noprep.prepare_data = 99;
    s.add(&noprep);
    zcdoc_script_check noui = dt::problem("Registry", "noui");
    noui.no_repair_ui = 1;
    s.add(&noui);
    ASSERT_NE(open(), nullptr);
    struct Step { int item; UINT command; int unresolved; } steps[] = {
        {0, ID_PROBLEM_FIX, 5},
        {1, ID_PROBLEM_FIX, 5},
        {2, ID_PROBLEM_ALTERNATE, 5},
        {3, ID_PROBLEM_ALTERNATE, 4},     // no preparation: resolved in the view with data 0
        {4, ID_PROBLEM_FIX, 4},
    };
    for (const Step &st : steps) {
        ::SetFocus(item(st.item));
        ::SendMessageW(host, WM_COMMAND, st.command, 0);
        EXPECT_EQ(view->unresolved_count(), st.unresolved) << st.item;
    }
    std::string log = s.log();
    EXPECT_EQ(dt::count(log, "Fix declined data"), 0);
    EXPECT_EQ(dt::count(log, "ResolveInView noprep data=0"), 1);
    EXPECT_EQ(dt::count(log, "PrepareFix noui"), 0);
}

TEST_F(ViewTest, DestroyingTheHostReleasesEverything) {
    add_items(s, {30, 30});
    ASSERT_NE(open(), nullptr);
    ::DestroyWindow(host);
    host = nullptr;
    vzt::pump();
    EXPECT_EQ(vz::current_problem_view(), nullptr);
    doctor->Release();
    doctor = nullptr;
    expect_balanced();
}

} // namespace

namespace {

TEST_F(ViewTest, TabToAnItemBelowTheViewScrollsItIntoView) {
    add_items(s, {150, 150, 150});
    ASSERT_NE(open(), nullptr);
    RECT client{};
    ::GetClientRect(view->hwnd(), &client);
    ::SetFocus(item(0));
    vzt::key(item(0), VK_TAB);
    vzt::key(item(1), VK_TAB);
    ASSERT_EQ(::GetFocus(), item(2));
    RECT r = item_rect(2);
    EXPECT_GE(r.top, 0);
    EXPECT_EQ(r.bottom, client.bottom) << "scrolled just far enough to show its bottom";
    ::SetFocus(item(0));
    ::SendMessageW(view->hwnd(), WM_SETFOCUS, 0, 0);
    EXPECT_EQ(item_rect(0).top, 0) << "back up: its top at the view's top";
}

TEST_F(ViewTest, OneProblemDialogAtATime) {
    add_items(s, {30});
    ASSERT_NE(open(), nullptr);
    vz::ZCD_ProblemView *first = view;
    HWND other = vzt::create_dialog(vzt::DialogTemplate(200, 100).add(
        vzt::kStatic, WS_CHILD, 5, 5, 100, 50, IDC_DOCTOR_PLACEHOLDER));
    varuzav_create_zcd_problem_view(doctor, other, IDC_DOCTOR_PLACEHOLDER, 1, 2, 3, 4, nullptr);
    EXPECT_EQ(vz::current_problem_view(), first);
    EXPECT_EQ(dt::count(s.log(), "CreateItemWindow"), 1);
    ::DestroyWindow(other);
    varuzav_create_zcd_problem_view(nullptr, host, IDC_DOCTOR_PLACEHOLDER, 1, 2, 3, 4, nullptr);
    EXPECT_EQ(vz::current_problem_view(), first);
}

int g_closes = 0;
INT_PTR CALLBACK counting_proc(HWND w, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_CLOSE) {
        ++g_closes;
        return FALSE;                  // the system's handling: a Cancel of its own
    }
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
        ::SetWindowLongPtrW(w, DWLP_USER, ::GetWindowLongPtrW(w, DWLP_USER) + 1);
        return TRUE;
    }
    return FALSE;
}

TEST_F(ViewTest, CancelClosesThroughTheSystemMenuOnceAndReachesTheInstaller) {
    ::DestroyWindow(host);
    vzt::DialogTemplate t(300, 200);
    t.add(vzt::kStatic, WS_CHILD, 7, 7, 286, 150, IDC_DOCTOR_PLACEHOLDER)
        .add(vzt::kButton, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 240, 170, 50, 14, IDCANCEL, L"Cancel");
    host = vzt::create_dialog(t, counting_proc);
    add_items(s, {30});
    ASSERT_NE(open(), nullptr);
    g_closes = 0;
    ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0);    // not a click: nothing
    vzt::pump();
    EXPECT_EQ(g_closes, 0);
    ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    vzt::pump_until([this] { return ::GetWindowLongPtrW(host, DWLP_USER) > 0; }, 2000);
    vzt::pump();
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(::GetWindowLongPtrW(host, DWLP_USER), 1) << "the installer sees the close's Cancel once";
}

} // namespace

namespace {

// An installer that asks before it cancels: the first close is answered
// "no" (the window stays), the next one goes ahead.
struct AskingInstaller {
    static int closes, cancels;
    static INT_PTR CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM) {
        if (msg == WM_CLOSE) {
            if (++closes > 1) return FALSE;            // the dialog's close: a Cancel of its own
            ::SetWindowLongPtrW(w, DWLP_MSGRESULT, 0);
            return TRUE;                               // kept open
        }
        if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
            ++cancels;
            return TRUE;
        }
        return FALSE;
    }
};
int AskingInstaller::closes = 0;
int AskingInstaller::cancels = 0;

TEST_F(ViewTest, CancelAfterAHostKeptItsWindowOpenClosesAgain) {
    ::DestroyWindow(host);
    vzt::DialogTemplate t(300, 200);
    t.add(vzt::kStatic, WS_CHILD, 7, 7, 286, 150, IDC_DOCTOR_PLACEHOLDER)
        .add(vzt::kButton, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 240, 170, 50, 14, IDCANCEL, L"Cancel");
    host = vzt::create_dialog(t, &AskingInstaller::proc);
    add_items(s, {30});
    ASSERT_NE(open(), nullptr);
    AskingInstaller::closes = AskingInstaller::cancels = 0;
    struct Step { int closes, cancels; } steps[] = {{1, 0}, {2, 1}};
    for (const Step &st : steps) {
        ::SendMessageW(host, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                       reinterpret_cast<LPARAM>(button(IDCANCEL)));
        vzt::pump();
        EXPECT_EQ(AskingInstaller::closes, st.closes);
        EXPECT_EQ(AskingInstaller::cancels, st.cancels) << "the installer sees the close's Cancel once";
    }
}

} // namespace

namespace {

TEST_F(ViewTest, AnotherThreadsDialogGetsNoView) {
    add_items(s, {30});
    varuzav_do_zcdoctor_analysis(&doctor);
    ASSERT_NE(doctor, nullptr);
    HWND foreign = nullptr;
    DWORD owner_id = 0;
    HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        foreign = vzt::create_dialog(vzt::DialogTemplate(200, 100).add(
            vzt::kStatic, WS_CHILD, 5, 5, 100, 50, IDC_DOCTOR_PLACEHOLDER));
        owner_id = ::GetCurrentThreadId();
        MSG m;
        ::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
        ::SetEvent(ready);
        while (::GetMessageA(&m, nullptr, 0, 0) > 0) ::DispatchMessageA(&m);
        ::DestroyWindow(foreign);
    });
    ::WaitForSingleObject(ready, 10000);
    ::SetLastError(0);
    varuzav_create_zcd_problem_view(doctor, foreign, IDC_DOCTOR_PLACEHOLDER, IDC_DOCTOR_PRINT, IDC_DOCTOR_FIX,
                                    IDC_DOCTOR_NEXT, IDC_DOCTOR_FINISH, nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(vz::current_problem_view(), nullptr);
    EXPECT_EQ(dt::count(s.log(), "CreateItemWindow"), 0);
    ::PostThreadMessageA(owner_id, WM_QUIT, 0, 0);
    owner.join();
    ::CloseHandle(ready);
}

} // namespace
