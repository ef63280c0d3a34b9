// The dialog layer: window objects attached by subclassing, their lifetime,
// the module state, and the check-list box driven by real window messages.
#include <gtest/gtest.h>
#include "dialog_kit.h"
#include "dialogs/check_list_box.h"
#include "dialogs/dialog.h"
#include "frame/module.h"

namespace {

using vz::dlg::CheckListBox;
using vz::dlg::Dialog;
using vz::dlg::Window;

constexpr WORD kList = 100, kButton = 101;

int g_deleted = 0;
int g_deleted_seen_in_handler = -1;

// Records what reaches it; counts its deletion.
class Probe : public Dialog {
public:
    int commands = 0;
    int destroys = 0;
    bool destroy_in_handler = false;
    ~Probe() override { ++g_deleted; }

protected:
    bool on_command(UINT id, UINT, HWND) override {
        ++commands;
        if (id == kButton && destroy_in_handler) {
            DestroyWindow(hwnd());
            // Still alive here: the deletion waits for this handler to end.
            g_deleted_seen_in_handler = g_deleted;
        }
        return id == kButton;
    }
    void on_destroy() override { ++destroys; }
};

// The installer's own dialog procedure: counts what the objects pass on.
struct Installer {
    int commands = 0;
    int check_changes = 0;
    int last_id = 0;
};
INT_PTR CALLBACK installer_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(w, DWLP_USER, lp);
        return FALSE;
    }
    auto *inst = reinterpret_cast<Installer *>(GetWindowLongPtrW(w, DWLP_USER));
    if (msg == WM_COMMAND && inst) {
        ++inst->commands;
        inst->last_id = LOWORD(wp);
        if (HIWORD(wp) == vz::dlg::kCheckChanged) ++inst->check_changes;
        return TRUE;
    }
    return FALSE;
}

vzt::DialogTemplate page_template() {
    vzt::DialogTemplate t;
    t.add(vzt::kListBox, vzt::kCheckListStyle, 5, 5, 150, 100, kList);
    t.add(vzt::kButton, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 170, 5, 50, 14, kButton, L"Go");
    return t;
}

class DialogLayer : public ::testing::Test {
protected:
    void SetUp() override {
        g_deleted = 0;
        dlg_ = vzt::create_dialog(page_template(), installer_proc, reinterpret_cast<LPARAM>(&inst_));
        ASSERT_NE(dlg_, nullptr);
    }
    void TearDown() override {
        if (IsWindow(dlg_)) DestroyWindow(dlg_);
        vzt::pump();
    }
    HWND list() const { return GetDlgItem(dlg_, kList); }
    Installer inst_;
    HWND dlg_ = nullptr;
};

TEST_F(DialogLayer, ObjectGetsMessagesPassesTheRestOnAndGoesWithItsWindow) {
    auto *p = new Probe;
    ASSERT_TRUE(p->attach(dlg_));
    EXPECT_FALSE(p->attach(dlg_));            // attached once only
    EXPECT_EQ(Window::find_as<Probe>(dlg_), p);

    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED), 0);
    EXPECT_EQ(p->commands, 1);
    EXPECT_EQ(inst_.commands, 0);             // handled: the installer never sees it
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(555, 0), 0);
    EXPECT_EQ(p->commands, 2);
    EXPECT_EQ(inst_.commands, 1);             // not handled: the installer's procedure gets it
    EXPECT_EQ(inst_.last_id, 555);

    EXPECT_EQ(g_deleted, 0);
    DestroyWindow(dlg_);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(Window::find(dlg_), nullptr);
}

TEST_F(DialogLayer, DestroyedFromItsOwnHandlerTheObjectGoesAfterTheHandler) {
    auto *p = new Probe;
    p->destroy_in_handler = true;
    ASSERT_TRUE(p->attach(dlg_));
    g_deleted_seen_in_handler = -1;
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(dlg_));
    EXPECT_EQ(g_deleted_seen_in_handler, 0);  // the window gone, the object not yet
    EXPECT_EQ(g_deleted, 1);                  // gone once the handler returned
}

TEST_F(DialogLayer, TwoObjectsOnOneWindowBothSeeMessagesAndBothGo) {
    auto *a = new Probe;
    auto *b = new Probe;
    ASSERT_TRUE(a->attach(dlg_));
    ASSERT_TRUE(b->attach(dlg_));
    EXPECT_EQ(Window::find(dlg_), b);         // newest first
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(777, 0), 0);
    EXPECT_EQ(b->commands, 1);
    EXPECT_EQ(a->commands, 1);
    EXPECT_EQ(inst_.commands, 1);
    DestroyWindow(dlg_);
    EXPECT_EQ(g_deleted, 2);
}

TEST_F(DialogLayer, DetachedObjectGetsNothingMoreAndIsNotDeletedByTheWindow) {
    Probe p;                                  // owned by the test, detached before the window goes
    ASSERT_TRUE(p.attach(dlg_));
    EXPECT_TRUE(p.detach());
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(777, 0), 0);
    EXPECT_EQ(p.commands, 0);
    EXPECT_EQ(inst_.commands, 1);
    DestroyWindow(dlg_);
    EXPECT_EQ(p.destroys, 0);
    EXPECT_EQ(g_deleted, 0);
}

TEST_F(DialogLayer, ADialogSetsTheApplicationNameAndBindsToTheModule) {
    vz::dlg::set_app_name("");
    auto *p = new Probe;
    EXPECT_EQ(vz::dlg::app_name(), "Zelcor Install");
    EXPECT_EQ(p->application().instance(), vz::this_module());
    EXPECT_NE(p->application().instance(), nullptr);
    EXPECT_TRUE(p->application().name().empty());
    ASSERT_TRUE(p->attach(dlg_));
}

// ---- check-list box ----------------------------------------------------------

class CheckList : public DialogLayer {
protected:
    void SetUp() override {
        DialogLayer::SetUp();
        page_ = new Probe;
        ASSERT_TRUE(page_->attach(dlg_));
        box_ = new CheckListBox;
        ASSERT_TRUE(box_->attach_list(list()));
        for (const char *s : {"alpha", "beta", "gamma"}) box_->add_string(s);
    }
    RECT item_rect(int i) {
        RECT r = {};
        SendMessageW(list(), LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        return r;
    }
    Probe *page_ = nullptr;
    CheckListBox *box_ = nullptr;
};

TEST_F(CheckList, SpaceAndClickOnTheBoxToggleAndTellTheParent) {
    ASSERT_EQ(box_->count(), 3);
    EXPECT_EQ(box_->check(0), 0);
    SendMessageW(list(), LB_SETCURSEL, 1, 0);
    vzt::key(list(), VK_SPACE, L' ');
    EXPECT_EQ(box_->check(1), 1);
    EXPECT_EQ(inst_.check_changes, 1);        // the page object passes it on
    EXPECT_EQ(SendMessageW(list(), LB_GETCURSEL, 0, 0), 1);   // no type-ahead jump
    vzt::key(list(), VK_SPACE, L' ');
    EXPECT_EQ(box_->check(1), 0);

    RECT r = item_rect(2);
    RECT b = CheckListBox::box_rect(r);
    vzt::click(list(), (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    EXPECT_EQ(box_->check(2), 1);
    EXPECT_EQ(inst_.check_changes, 3);
    EXPECT_EQ(SendMessageW(list(), LB_GETCURSEL, 0, 0), 2);   // the click selects too
    vzt::click(list(), r.right - 5, (r.top + r.bottom) / 2);  // on the text: no toggle
    EXPECT_EQ(box_->check(2), 1);
    EXPECT_EQ(inst_.check_changes, 3);
}

TEST_F(CheckList, DisabledEntriesAreNotToggledAndItemDataStaysTheCallers) {
    box_->enable(0, false);
    box_->set_check(0, 1);
    SendMessageW(list(), LB_SETITEMDATA, 0, 0x1234);
    SendMessageW(list(), LB_SETCURSEL, 0, 0);
    vzt::key(list(), VK_SPACE, L' ');
    RECT b = CheckListBox::box_rect(item_rect(0));
    vzt::click(list(), (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    EXPECT_EQ(box_->check(0), 1);
    EXPECT_EQ(inst_.check_changes, 0);
    EXPECT_EQ(SendMessageW(list(), LB_GETITEMDATA, 0, 0), 0x1234);

    // States follow the entries when some go or come in between.
    box_->set_check(2, 1);
    SendMessageW(list(), LB_DELETESTRING, 1, 0);
    EXPECT_EQ(box_->count(), 2);
    EXPECT_EQ(box_->text(1), "gamma");
    EXPECT_EQ(box_->check(1), 1);
    EXPECT_FALSE(box_->enabled(0));
    SendMessageW(list(), LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(L"first"));
    EXPECT_EQ(box_->check(0), 0);
    EXPECT_TRUE(box_->enabled(0));
    EXPECT_FALSE(box_->enabled(1));
    EXPECT_EQ(box_->check(2), 1);
    EXPECT_EQ(box_->check(3), -1);
    SendMessageW(list(), LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(box_->count(), 0);
}

TEST_F(CheckList, CheckedBoxIsDrawnCheckedAndDisabledTextGrey) {
    box_->set_check(0, 1);
    box_->enable(2, false);
    vzt::pump();
    vzt::Capture cap(list());
    ASSERT_TRUE(cap.ok());
    auto inner = [&](int i) {
        RECT b = CheckListBox::box_rect(item_rect(i));
        RECT r = {b.left + 2, b.top + 2, b.right - 2, b.bottom - 2};
        return r;
    };
    int marks_checked = cap.count(inner(0), vzt::is_dark);
    int marks_clear = cap.count(inner(1), vzt::is_dark);
    EXPECT_GE(marks_checked, 5) << "no check mark drawn";
    EXPECT_EQ(marks_clear, 0);

    auto text_band = [&](int i) {
        RECT r = item_rect(i);
        RECT t = {r.left + 20, r.top, r.right, r.bottom};
        return t;
    };
    COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    EXPECT_GT(cap.count(text_band(2), [&](COLORREF c) { return vzt::is_near(c, grey, 8); }), 5);
    EXPECT_EQ(cap.count(text_band(2), vzt::is_dark), 0);
    EXPECT_GT(cap.count(text_band(1), vzt::is_dark), 5);
}

TEST_F(CheckList, ListWindowGoneTakesItsObjectToo) {
    int before = g_deleted;
    DestroyWindow(list());
    EXPECT_EQ(Window::find(list()), nullptr);
    EXPECT_EQ(g_deleted, before);             // the page itself is still there
    EXPECT_NE(Window::find_as<Probe>(dlg_), nullptr);
}

} // namespace
