#include "dialogs/check_list_box.h"
#include "dialogs/check_box_draw.h"

namespace vz::dlg {

bool CheckListBox::attach_list(HWND list) noexcept {
    if (!attach(list)) return false;
    sync();
    // The entries must be tall enough for the box.
    LRESULT h = SendMessageA(list, LB_GETITEMHEIGHT, 0, 0);
    int want = check_box_size() + 2;
    if (h != LB_ERR && h < want) SendMessageA(list, LB_SETITEMHEIGHT, 0, want);
    return true;
}

// The list can gain entries by messages this object did not see (LB_DIR,
// LB_INITSTORAGE...): the states follow the list's count.
void CheckListBox::sync() const noexcept {
    if (!hwnd()) return;
    LRESULT n = SendMessageA(hwnd(), LB_GETCOUNT, 0, 0);
    if (n < 0) return;
    try {
        if (static_cast<size_t>(n) != items_.size()) items_.resize(static_cast<size_t>(n));
    } catch (...) {
    }
}

CheckListBox::ItemState *CheckListBox::state(int index) noexcept {
    sync();
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return &items_[static_cast<size_t>(index)];
}

const CheckListBox::ItemState *CheckListBox::state(int index) const noexcept {
    sync();
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
    return &items_[static_cast<size_t>(index)];
}

int CheckListBox::count() const noexcept {
    sync();
    return static_cast<int>(items_.size());
}

int CheckListBox::check(int index) const noexcept {
    const ItemState *s = state(index);
    return s ? s->checked : -1;
}

void CheckListBox::set_check(int index, int checked) noexcept {
    ItemState *s = state(index);
    if (!s) return;
    s->checked = checked ? 1 : 0;
    redraw(index);
}

bool CheckListBox::enabled(int index) const noexcept {
    const ItemState *s = state(index);
    return s && s->enabled;
}

void CheckListBox::enable(int index, bool on) noexcept {
    ItemState *s = state(index);
    if (!s) return;
    s->enabled = on;
    redraw(index);
}

int CheckListBox::add_string(const char *text) noexcept {
    if (!hwnd() || !text) return LB_ERR;
    return static_cast<int>(SendMessageA(hwnd(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

std::string CheckListBox::text(int index) const {
    if (!hwnd()) return std::string();
    LRESULT n = SendMessageA(hwnd(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n == LB_ERR || n < 0) return std::string();
    // The length can be an overestimate (multi-byte); the text is cut at its
    // terminator.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    LRESULT got = SendMessageA(hwnd(), LB_GETTEXT, static_cast<WPARAM>(index),
                               reinterpret_cast<LPARAM>(&s[0]));
    if (got == LB_ERR || got < 0) return std::string();
    s.resize(std::char_traits<char>::length(s.c_str()));
    return s;
}

int CheckListBox::cur_sel() const noexcept {
    if (!hwnd()) return -1;
    LRESULT r = SendMessageA(hwnd(), LB_GETCURSEL, 0, 0);
    return r == LB_ERR ? -1 : static_cast<int>(r);
}

RECT CheckListBox::box_rect(const RECT &item) noexcept {
    int size = check_box_size();
    int h = item.bottom - item.top;
    RECT r;
    r.left = item.left + 1;
    r.top = item.top + (h - size) / 2;
    r.right = r.left + size;
    r.bottom = r.top + size;
    return r;
}

void CheckListBox::redraw(int index) noexcept {
    RECT r;
    if (hwnd() && SendMessageA(hwnd(), LB_GETITEMRECT, static_cast<WPARAM>(index),
                               reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        InvalidateRect(hwnd(), &r, FALSE);
}

void CheckListBox::toggle(int index) noexcept {
    ItemState *s = state(index);
    if (!s || !s->enabled || !IsWindowEnabled(hwnd())) return;
    s->checked = s->checked ? 0 : 1;
    redraw(index);
    HWND parent = GetParent(hwnd());
    if (parent)
        SendMessageA(parent, WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(hwnd()), kCheckChanged),
                     reinterpret_cast<LPARAM>(hwnd()));
}

LRESULT CheckListBox::window_proc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        sync();
        LRESULT r = default_proc(msg, wp, lp);
        if (r >= 0 && static_cast<size_t>(r) <= items_.size()) {
            try {
                items_.insert(items_.begin() + r, ItemState());
            } catch (...) {
            }
        }
        sync();
        return r;
    }
    case LB_DELETESTRING: {
        sync();
        LRESULT r = default_proc(msg, wp, lp);
        if (r != LB_ERR && wp < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(wp));
        sync();
        return r;
    }
    case LB_RESETCONTENT:
        items_.clear();
        return default_proc(msg, wp, lp);
    case WM_CHAR:
        if (wp == ' ') return 0;        // no type-ahead search on the space bar
        break;
    case WM_KEYDOWN:
        if (wp == VK_SPACE) {
            LRESULT caret = default_proc(LB_GETCARETINDEX, 0, 0);
            if (caret != LB_ERR) toggle(static_cast<int>(caret));
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        POINT pt = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        LRESULT hit = default_proc(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
        int index = LOWORD(hit);
        bool outside = HIWORD(hit) != 0;
        LRESULT r = default_proc(msg, wp, lp);      // selection and focus first
        RECT item;
        if (!outside && hwnd() &&
            default_proc(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
            RECT box = box_rect(item);
            InflateRect(&box, 1, 1);
            if (PtInRect(&box, pt)) toggle(index);
        }
        return r;
    }
    default:
        break;
    }
    return Window::window_proc(msg, wp, lp);
}

bool CheckListBox::on_owner_draw(UINT msg, WPARAM, LPARAM lp, LRESULT *result) {
    if (msg == WM_DRAWITEM) {
        draw_item(*reinterpret_cast<const DRAWITEMSTRUCT *>(lp));
        *result = TRUE;
        return true;
    }
    if (msg == WM_MEASUREITEM) {
        auto *mis = reinterpret_cast<MEASUREITEMSTRUCT *>(lp);
        UINT want = static_cast<UINT>(check_box_size() + 2);
        if (mis->itemHeight < want) mis->itemHeight = want;
        *result = TRUE;
        return true;
    }
    return false;
}

void CheckListBox::draw_item(const DRAWITEMSTRUCT &dis) {
    HDC dc = dis.hDC;
    RECT item = dis.rcItem;
    int index = static_cast<int>(dis.itemID);
    bool selected = (dis.itemState & ODS_SELECTED) != 0;
    const ItemState *s = index >= 0 ? state(index) : nullptr;
    bool on = s && s->enabled && !(dis.itemState & ODS_DISABLED) && IsWindowEnabled(hwnd());

    HBRUSH back = GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    RECT text_rect = item;
    text_rect.left += check_box_size() + 4;
    // The box sits on the window background; the text on the selection's.
    RECT box_band = item;
    box_band.right = text_rect.left;
    FillRect(dc, &box_band, GetSysColorBrush(COLOR_WINDOW));
    FillRect(dc, &text_rect, back);
    if (index < 0) {
        if (dis.itemState & ODS_FOCUS) DrawFocusRect(dc, &text_rect);
        return;
    }
    RECT box = box_rect(item);
    draw_check_box(GetParent(hwnd()), dc, box, s && s->checked, on);

    std::string t = text(index);
    COLORREF old_text = SetTextColor(dc, GetSysColor(!on ? COLOR_GRAYTEXT
                                                     : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    int old_mode = SetBkMode(dc, TRANSPARENT);
    RECT tr = text_rect;
    tr.left += 2;
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &tr,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetBkMode(dc, old_mode);
    SetTextColor(dc, old_text);
    if (dis.itemState & ODS_FOCUS) DrawFocusRect(dc, &text_rect);
}

} // namespace vz::dlg
