// An owner-drawn list box with a check box in front of every entry. Attach
// it to a list box created with LBS_OWNERDRAWFIXED and LBS_HASSTRINGS; the
// parent must be a window object (or pass its owner-draw messages on with
// Window::reflect_owner_draw) so the list draws its own entries.
//
// The space bar and a click on the box toggle the entry at the caret; each
// toggle is told to the parent as WM_COMMAND with kCheckChanged. Disabled
// entries are drawn grey and never toggled. The list's own item data
// (LB_SETITEMDATA) stays the caller's: the check states are kept beside it.
// A derived class overrides draw_item() to draw more (columns) after the
// base drawing.
#pragma once
#include <string>
#include <vector>
#include "dialogs/window.h"

namespace vz::dlg {

// Notification code of a toggled check box.
constexpr UINT kCheckChanged = 40;

class CheckListBox : public Window {
public:
    // Attaches to the list box and fits the item height to the check box.
    bool attach_list(HWND list) noexcept;

    int count() const noexcept;
    // 1 checked, 0 clear; -1 for an index out of range.
    int check(int index) const noexcept;
    void set_check(int index, int checked) noexcept;
    bool enabled(int index) const noexcept;
    void enable(int index, bool on) noexcept;

    // LB_ADDSTRING: the new entry's index or a negative LB_ERR/LB_ERRSPACE.
    int add_string(const char *text) noexcept;
    // The entry's text ("" for a bad index).
    std::string text(int index) const;
    // The current selection (LB_GETCURSEL), -1 for none.
    int cur_sel() const noexcept;

    // Where the box of an entry with that item rectangle is drawn.
    static RECT box_rect(const RECT &item) noexcept;

protected:
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override;
    bool on_owner_draw(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result) override;
    // Draws the box and the text of one entry.
    virtual void draw_item(const DRAWITEMSTRUCT &dis);

private:
    struct ItemState {
        int checked = 0;
        bool enabled = true;
    };
    ItemState *state(int index) noexcept;
    const ItemState *state(int index) const noexcept;
    void sync() const noexcept;
    void toggle(int index) noexcept;
    void redraw(int index) noexcept;

    mutable std::vector<ItemState> items_;
};

} // namespace vz::dlg
