// The component selection and start-menu pages, attached to dialogs made
// from templates and driven by clicks, the space bar and commands.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "dialog_kit.h"
#include "varuzav.h"
#include "dialogs/check_list_box.h"
#include "dialogs/component_store.h"
#include "dialogs/start_menu_dialog.h"

namespace {

using vz::dlg::CheckListBox;
using vz::dlg::Window;

constexpr WORD kList = 200, kList2 = 201, kCancelRoute = 990;

// The installer's dialog procedure: records the commands that reach it.
struct Installer {
    std::vector<std::pair<int, int>> commands;     // id, notification
    int count(int id, int code) const {
        int n = 0;
        for (auto &c : commands) n += c.first == id && c.second == code;
        return n;
    }
};
INT_PTR CALLBACK installer_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(w, DWLP_USER, lp);
        return FALSE;
    }
    auto *inst = reinterpret_cast<Installer *>(GetWindowLongPtrW(w, DWLP_USER));
    if (msg == WM_COMMAND && inst) {
        inst->commands.emplace_back(LOWORD(wp), HIWORD(wp));
        return TRUE;
    }
    return FALSE;
}

class Page : public ::testing::Test {
protected:
    void make(bool two_lists) {
        vzt::DialogTemplate t;
        t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 5, 180, 90, kList);
        if (two_lists) t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 100, 180, 50, kList2);
        dlg_ = vzt::create_dialog(t, installer_proc, reinterpret_cast<LPARAM>(&inst_));
        ASSERT_NE(dlg_, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dlg_)) DestroyWindow(dlg_);
        vzt::pump();
    }
    HWND list(int id = kList) const { return GetDlgItem(dlg_, id); }
    CheckListBox *box(int id = kList) const { return Window::find_as<CheckListBox>(list(id)); }
    RECT item_rect(int i, int id = kList) const {
        RECT r = {};
        SendMessageW(list(id), LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    void click_box(int i, int id = kList) {
        RECT b = CheckListBox::box_rect(item_rect(i, id));
        vzt::click(list(id), (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    }
    void click_text(int i, int id = kList) {
        RECT r = item_rect(i, id);
        vzt::click(list(id), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    int index_of(const char *text, int id = kList) const {
        return static_cast<int>(SendMessageA(list(id), LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>(text)));
    }
    Installer inst_;
    HWND dlg_ = nullptr;
};

// ---- component selection -----------------------------------------------------

class Components : public Page {
protected:
    void SetUp() override {
        {
            vz::dlg::CatalogueLock hold;
            vz::dlg::process_catalogue().clear();
        }
        varuzav_comp_server_config(0);
        varuzav_comp_add_component("Client", "a b c", 0, 4, "100 200 300");
        varuzav_comp_add_component("Tools", "t", 0, 0, "1025");
        varuzav_comp_add_component("ServerOnly", "s", 0, 1, "9999");
        varuzav_comp_select("Tools", 0);
        make(false);
        ASSERT_NE(varuzav_comp_init_dialog(dlg_, kList, kCancelRoute), nullptr);
    }
};

TEST_F(Components, ListShowsTheClientComponentsWithTheirChecks) {
    ASSERT_EQ(SendMessageW(list(), LB_GETCOUNT, 0, 0), 2);    // the server-only one is left out
    EXPECT_EQ(box()->check(index_of("Client")), 1);
    EXPECT_EQ(box()->check(index_of("Tools")), 0);
    // The walk left the iteration finished.
    char name[256] = "x";
    EXPECT_EQ(varuzav_comp_next_component(name, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(Components, OnlyChangedChecksReachTheInstallerAndUpdateDataStoresThem) {
    int tools = index_of("Tools"), client = index_of("Client");
    click_box(tools);
    vzt::pump();
    EXPECT_EQ(inst_.count(kList, LBN_SELCHANGE), 1);           // one notice for the toggled box
    click_text(client);                                         // selection moves, no box changes
    vzt::pump();
    EXPECT_EQ(inst_.count(kList, LBN_SELCHANGE), 1);
    vzt::key(list(), VK_SPACE, L' ');                           // Client unchecked
    vzt::pump();
    EXPECT_EQ(inst_.count(kList, LBN_SELCHANGE), 2);
    EXPECT_EQ(inst_.commands.size(), 2u);                       // nothing else from the list

    EXPECT_EQ(varuzav_comp_is_selected("Client"), 1);           // not yet stored
    varuzav_comp_update_data(dlg_);
    EXPECT_EQ(varuzav_comp_is_selected("Client"), 0);
    EXPECT_EQ(varuzav_comp_is_selected("Tools"), 1);

    // The entry selected in the list becomes the current component.
    char name[256] = "", archive[256] = "";
    int delta = -1, checked = -1, flag = -1, size = -1, more = -1;
    varuzav_comp_current_component(dlg_, name, &delta, &checked, archive, &flag, &size, &more);
    EXPECT_STREQ(name, "Client");
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(delta, 0);
    EXPECT_STREQ(archive, "a");
    EXPECT_EQ(size, 100);
    EXPECT_EQ(more, 1);
    EXPECT_EQ(varuzav_comp_next_archive(archive, &flag, &size), 0);
    EXPECT_STREQ(archive, "b");
    varuzav_comp_select_current(1);
    EXPECT_EQ(varuzav_comp_is_selected("Client"), 1);
}

TEST_F(Components, CancelIsRoutedOnlyWithCodeZero) {
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0);
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    ASSERT_EQ(inst_.commands.size(), 2u);
    EXPECT_EQ(inst_.commands[0], std::make_pair(int(kCancelRoute), 0));
    EXPECT_EQ(inst_.commands[1], std::make_pair(int(IDOK), 0));
}

TEST_F(Components, EntriesAreDrawnWithBoxAndSizeColumn) {
    vzt::pump();
    vzt::Capture cap(list());
    ASSERT_TRUE(cap.ok());
    RECT client;
    GetClientRect(list(), &client);
    int c = index_of("Client"), t = index_of("Tools");
    auto band = [&](int i, int from, int to) {
        RECT r = item_rect(i);
        RECT b = {from, r.top, to, r.bottom};
        return b;
    };
    auto inner_box = [&](int i) {
        RECT b = CheckListBox::box_rect(item_rect(i));
        InflateRect(&b, -2, -2);
        return b;
    };
    EXPECT_GE(cap.count(inner_box(c), vzt::is_dark), 4);        // Client checked
    EXPECT_EQ(cap.count(inner_box(t), vzt::is_dark), 0);        // Tools not
    // "1 KB" and "2 KB" right-aligned: ink in the last 40 pixels, none in
    // the gap between the name and the size.
    int w = client.right;
    for (int i : {c, t}) {
        EXPECT_GT(cap.count(band(i, w - 40, w - 2), vzt::is_dark), 10) << i;
        EXPECT_EQ(cap.count(band(i, w / 2, w - 60), vzt::is_dark), 0) << i;
    }
}

TEST_F(Components, ServerConfigurationShowsEveryComponent) {
    DestroyWindow(dlg_);
    varuzav_comp_server_config(1);
    make(false);
    ASSERT_NE(varuzav_comp_init_dialog(dlg_, kList, kCancelRoute), nullptr);
    EXPECT_EQ(SendMessageW(list(), LB_GETCOUNT, 0, 0), 3);
    varuzav_comp_server_config(0);
    // No list with that ID: nothing attached.
    EXPECT_EQ(varuzav_comp_init_dialog(dlg_, 4711, kCancelRoute), nullptr);
    EXPECT_EQ(varuzav_comp_init_dialog(nullptr, kList, kCancelRoute), nullptr);
}

TEST_F(Components, LongestNamesFitTheBuffersAndOverlongOnesAreRefused) {
    std::string longest(255, 'L'), archive(255, 'a'), over(256, 'O');
    varuzav_comp_add_component(longest.c_str(), archive.c_str(), 1, 0, "7");
    varuzav_comp_add_component(over.c_str(), "x", 0, 0, "1");
    varuzav_comp_add_component(nullptr, "x", 0, 0, "1");
    varuzav_comp_add_component("no archives", nullptr, 0, 0, "1");
    varuzav_comp_select(nullptr, 0);
    struct Guarded {
        char buf[256];
        char canary[8];
    } name, arch;
    memset(&name, '#', sizeof name);
    memset(&arch, '#', sizeof arch);
    int delta = 0, flag = 0, size = 0, more = 0, n = 0;
    std::string seen;
    for (int got = varuzav_comp_first_component(0, 1, 1, name.buf, &delta, arch.buf, &flag, &size, &more); got;
         got = varuzav_comp_next_component(name.buf, &delta, arch.buf, &flag, &size, &more)) {
        ++n;
        seen = name.buf;
    }
    EXPECT_EQ(n, 4);                                // Client, Tools, ServerOnly, the longest
    EXPECT_EQ(seen, longest);
    EXPECT_EQ(std::string(arch.buf), archive);
    EXPECT_EQ(std::string(name.canary, 8), std::string(8, '#'));
    EXPECT_EQ(std::string(arch.canary, 8), std::string(8, '#'));
    EXPECT_EQ(varuzav_comp_is_selected(over.c_str()), 0);
}

// ---- start menu ----------------------------------------------------------------

class StartMenu : public Page {
protected:
    void SetUp() override {
        ASSERT_NE(varuzav_sma_create_handle(&h_), nullptr);
        varuzav_sma_add_item(h_, "Shell", "shell.lnk", 1, 0, "Client");
        varuzav_sma_add_item(h_, "Docs", "docs.lnk", 1, 1, "Docs");
        varuzav_sma_add_item(h_, "Tool", "tool.lnk", 0, -1, nullptr);
        varuzav_sma_add_item(h_, "Shell", "second.lnk", 1, 0, "");
        varuzav_sma_add_ds_component(h_, "Docs");
        varuzav_sma_add_ds_component(h_, nullptr);
        make(true);
        ASSERT_NE(varuzav_sma_init_dialog(dlg_, h_, kList, kList2, 0), nullptr);
    }
    void TearDown() override {
        Page::TearDown();
        varuzav_sma_destroy_handle(h_);
    }
    // "label:selected" of every item.
    std::string items() {
        std::string s;
        char label[260], detail[260], comp[260];
        int sel = 0, kind = 0;
        for (int got = varuzav_sma_first_item(h_, label, detail, &sel, &kind, comp); got;
             got = varuzav_sma_next_item(h_, label, detail, &sel, &kind, comp))
            s += std::string(s.empty() ? "" : " ") + label + ":" + std::to_string(sel);
        return s;
    }
    start_menu_handle *h_ = nullptr;
};

TEST_F(StartMenu, ListsByKindWithItemsOfMissingComponentsDisabled) {
    ASSERT_EQ(box()->count(), 3);
    EXPECT_EQ(box()->text(0), "Shell");
    EXPECT_EQ(box()->text(1), "Tool");
    ASSERT_EQ(box(kList2)->count(), 1);
    EXPECT_EQ(box(kList2)->text(0), "Docs");
    EXPECT_FALSE(box(kList2)->enabled(0));
    EXPECT_EQ(box(kList2)->check(0), 0);
    EXPECT_EQ(box()->check(0), 1);
    EXPECT_EQ(box()->check(1), 0);

    // The user: the disabled entry does not move, Tool is checked, the
    // second Shell unchecked.
    SendMessageW(list(kList2), LB_SETCURSEL, 0, 0);
    vzt::key(list(kList2), VK_SPACE, L' ');
    click_box(0, kList2);
    click_box(1);
    SendMessageW(list(), LB_SETCURSEL, 2, 0);
    vzt::key(list(), VK_SPACE, L' ');
    EXPECT_EQ(box(kList2)->check(0), 0);
    varuzav_sma_update_data(dlg_);
    // Same label twice: only the first item is ever set (last entry wins).
    EXPECT_EQ(items(), "Shell:0 Docs:0 Tool:1 Shell:1");

    char label[260];
    std::string sel;
    for (int got = varuzav_sma_first_selected_item(h_, label); got;
         got = varuzav_sma_next_item(h_, label, nullptr, nullptr, nullptr, nullptr))
        sel += std::string(label) + ";";
    EXPECT_EQ(sel, "Tool;Shell;");                  // next_item goes on over the selected ones
    varuzav_sma_current_selected(h_, 0);            // none current after the end: nothing
    ASSERT_EQ(varuzav_sma_first_selected_item(h_, label), 1);
    varuzav_sma_current_selected(h_, 0);
    EXPECT_EQ(items(), "Shell:0 Docs:0 Tool:0 Shell:1");
}

TEST_F(StartMenu, CancelIsConsumedAndAResetReenablesOnTheNextPage) {
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    ASSERT_EQ(inst_.commands.size(), 1u);
    EXPECT_EQ(inst_.commands[0].first, IDOK);

    varuzav_sma_reset_ds_components(h_);
    EXPECT_FALSE(box(kList2)->enabled(0));          // the page on screen stays as it was
    DestroyWindow(dlg_);
    make(true);
    ASSERT_NE(varuzav_sma_init_dialog(dlg_, h_, kList, kList2, 0), nullptr);
    EXPECT_TRUE(box(kList2)->enabled(0));
    EXPECT_EQ(box(kList2)->check(0), 1);
}

TEST_F(StartMenu, AHandleDestroyedUnderThePageIsNotTouched) {
    varuzav_sma_destroy_handle(h_);
    varuzav_sma_update_data(dlg_);                  // nothing: the handle is gone
    char label[260];
    EXPECT_EQ(varuzav_sma_first_selected_item(h_, label), 0);
    varuzav_sma_add_item(h_, "x", "y", 1, 0, nullptr);
    h_ = nullptr;
    varuzav_sma_destroy_handle(nullptr);
    EXPECT_EQ(varuzav_sma_init_dialog(dlg_, nullptr, kList, kList2, 0), nullptr);
}

TEST(StartMenuItems, OverlongTextsAreRefused) {
    start_menu_handle *h = nullptr;
    ASSERT_EQ(varuzav_sma_create_handle(&h), h);
    std::string longest(259, 'x'), over(260, 'x');
    varuzav_sma_add_item(h, longest.c_str(), longest.c_str(), 1, 0, longest.c_str());
    varuzav_sma_add_item(h, over.c_str(), "d", 1, 0, nullptr);
    varuzav_sma_add_item(h, "l", over.c_str(), 1, 0, nullptr);
    varuzav_sma_add_item(h, "l", "d", 1, 0, over.c_str());
    varuzav_sma_add_item(h, nullptr, "d", 1, 0, nullptr);
    char label[260], detail[260], comp[260];
    int sel, kind;
    ASSERT_EQ(varuzav_sma_first_item(h, label, detail, &sel, &kind, comp), 1);
    EXPECT_EQ(std::string(label), longest);
    EXPECT_EQ(std::string(comp), longest);
    EXPECT_EQ(varuzav_sma_next_item(h, label, detail, &sel, &kind, comp), 0);
    varuzav_sma_destroy_handle(h);
}

} // namespace
