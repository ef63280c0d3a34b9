// The problem view: collecting the problems, the item windows, layout,
// keyboard and focus moves, the context menu and the repairs.
#include "doctor/problem_view.h"
#include "doctor/doctor_resources.h"
#include "doctor/doctor_walk.h"
#include "frame/module.h"
#include "varuzav.h"
#include <richedit.h>

namespace vz {

namespace {
ZCD_ProblemView *g_current = nullptr;

bool resolved(int state) { return state >= 1 && state <= 4; }
} // namespace

ZCD_ProblemView *current_problem_view() { return g_current; }
void set_current_problem_view(ZCD_ProblemView *view) { g_current = view; }

HMODULE ZCD_ProblemView::resources() {
    static HMODULE module = nt_load_resource_dll(this_module(), 0);
    return module;
}

ZCD_ProblemView::ZCD_ProblemView(IZCDoctor *doctor, int fix_id, int pending_default_id,
                                 int done_default_id)
    : doctor_(doctor), fix_id_(fix_id), pending_default_id_(pending_default_id),
      done_default_id_(done_default_id) {
    document_.set_title("Configuration Problems");
    collect_problems();
    unresolved_count_ = item_count_;
}

ZCD_ProblemView::~ZCD_ProblemView() {
    release_all();
    for (HFONT f : retired_fonts_) ::DeleteObject(f);
    if (view_font_) ::DeleteObject(view_font_);
}

void ZCD_ProblemView::release_all() {
    for (IZCDProblemItem *p : problem_items_) p->Release();
    problem_items_.clear();
    item_count_ = 0;
    if (item_context_) item_context_->Release();
    item_context_ = nullptr;
    if (doctor_) doctor_->Release();
    doctor_ = nullptr;
}

// Two passes: count the checks with a problem, then hold on to each
// problem item (never more than counted).
void ZCD_ProblemView::collect_problems() {
    ComPtr<IEnumUnknown> categories;
    if (FAILED(doctor_->EnumCategories(categories.put())) || !categories) return;
    int count = 0;
    walk_checks(categories.get(), [&count](IUnknown *element) {
        ComPtr<IZCDCheck> check;
        element->QueryInterface(IID_IZCDCheck, check.put_void());
        int problem = 0;
        if (check && SUCCEEDED(check->HasProblem(&problem)) && problem) ++count;
        return true;
    });
    problem_items_.reserve(static_cast<size_t>(count));
    categories->Reset();
    walk_checks(categories.get(), [this, count](IUnknown *element) {
        if (static_cast<int>(problem_items_.size()) >= count) return false;
        ComPtr<IZCDProblemItem> item;
        element->QueryInterface(IID_IZCDProblemItem, item.put_void());
        int problem = 0;
        if (item && SUCCEEDED(item->HasProblem(&problem)) && problem) problem_items_.push_back(item.release());
        return true;
    });
    item_count_ = static_cast<int>(problem_items_.size());
}

void ZCD_ProblemView::prepare_screen_dc(HDC dc) {
    ::SetMapMode(dc, MM_TEXT);
    if (!font_attached_) {
        LOGFONTA lf{};
        ::GetObjectA(::GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
        lf.lfWeight = FW_NORMAL;
        lf.lfOutPrecision = OUT_OUTLINE_PRECIS;
        HFONT f = ::CreateFontIndirectA(&lf);
        if (!f) return;
        if (view_font_) retired_fonts_.push_back(view_font_);
        view_font_ = f;
        font_attached_ = true;
        ::SelectObject(dc, view_font_);
        TEXTMETRICA tm{};
        ::GetTextMetricsA(dc, &tm);
        line_height_ = tm.tmHeight;
        avg_char_width_ = tm.tmAveCharWidth;
    } else {
        ::SelectObject(dc, view_font_);
    }
}

void ZCD_ProblemView::drop_font() {
    if (view_font_) retired_fonts_.push_back(view_font_);
    view_font_ = nullptr;
    font_attached_ = false;
}

bool ZCD_ProblemView::build(HWND dialog, const RECT &rect, bool show_now) {
    DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_BORDER | WS_TABSTOP | (show_now ? WS_VISIBLE : 0);
    if (!create(dialog, rect, style, 0)) return false;
    set_document(&document_);
    // The client area, inside the border: an empty view needs no scroll bars.
    RECT inside{};
    ::GetClientRect(hwnd(), &inside);
    set_scroll_sizes(SIZE{inside.right, inside.bottom});
    // Fix follows the problem that has the focus: none has it yet.
    if (HWND fix = ::GetDlgItem(dialog, fix_id_)) ::EnableWindow(fix, FALSE);
    if (item_count_ > 0) {
        IZCDItemContext *ctx = nullptr;
        if (SUCCEEDED(problem_items_[0]->GetItemContext(&ctx))) item_context_ = ctx;
    }
    HDC dc = ::GetDC(hwnd());
    if (dc) {
        prepare_screen_dc(dc);
        for (IZCDProblemItem *item : problem_items_) item->CreateItemWindow(hwnd(), dc, item_context_);
        ::ReleaseDC(hwnd(), dc);
    }
    focused_item_ = ::GetWindow(hwnd(), GW_CHILD);
    // Problems repaired before the view opened show so from the start.
    for (HWND c = focused_item_; c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (resolved(item_state(item_index(c)))) show_item_state(c);
    layout_items();
    if (!show_now) ::ShowWindow(hwnd(), SW_SHOWNA);
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    ::PostMessageW(hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    return true;
}

void ZCD_ProblemView::layout_items() {
    HWND child = ::GetWindow(hwnd(), GW_CHILD);
    if (!child) return;
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const int W = client.right, H = client.bottom, L = line_height_;
    // Items sit in view coordinates: the scroll position shifts them.
    const POINT at = scroll_position();
    int y = L / 2;
    for (; child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT wr{};
        ::GetWindowRect(child, &wr);
        ::SetWindowPos(child, nullptr, 2 - at.x, y - at.y, W - 4, wr.bottom - wr.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::GetWindowRect(child, &wr);
        y += (wr.bottom - wr.top) + L;
    }
    set_scroll_sizes(SIZE{W, y - L / 2}, SIZE{W, H - L}, SIZE{avg_char_width_, L});
}

int ZCD_ProblemView::item_index(HWND item) const {
    int i = 0;
    for (HWND c = ::GetWindow(hwnd(), GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT), ++i)
        if (c == item) return i;
    return -1;
}

IZCDProblemItem *ZCD_ProblemView::item_at(int index) const {
    return index >= 0 && index < item_count_ ? problem_items_[static_cast<size_t>(index)] : nullptr;
}

void ZCD_ProblemView::scroll_item_into_view(HWND item) {
    if (!item || ::GetParent(item) != hwnd()) return;
    RECT client{};
    ::GetClientRect(hwnd(), &client);
    const int H = client.bottom;
    RECT wr{}, cr{};
    ::GetWindowRect(item, &wr);
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT *>(&wr), 2);
    ::GetClientRect(item, &cr);
    ::MapWindowPoints(item, hwnd(), reinterpret_cast<POINT *>(&cr), 2);
    auto inside = [H](const RECT &r) { return r.top >= 0 && r.bottom <= H; };
    if (inside(wr) || inside(cr)) return;
    POINT pos = scroll_position();
    pos.x = 0;
    const RECT *chosen = nullptr;
    if (wr.bottom - wr.top <= H) chosen = &wr;
    else if (cr.bottom - cr.top <= H) chosen = &cr;
    if (chosen) {
        pos.y += chosen->top < 0 ? chosen->top : chosen->bottom - H;
        scroll_to_position(pos);
        return;
    }
    // Taller than the view: keep the caret's line visible.
    CHARRANGE sel{};
    ::SendMessageW(item, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    POINTL caret{};
    ::SendMessageW(item, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&caret), sel.cpMax);
    LRESULT line = ::SendMessageW(item, EM_EXLINEFROMCHAR, 0, sel.cpMax);
    POINT c{caret.x, caret.y};
    ::MapWindowPoints(item, hwnd(), &c, 1);
    int caret_y = line == 0 ? wr.top : c.y;
    if (cr.bottom > 0 && cr.top < H) {
        if (caret_y <= 0) {
            pos.y += caret_y;
        } else {
            LRESULT next = ::SendMessageW(item, EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0);
            int bottom = wr.bottom;
            if (next >= 0) {
                POINTL np{};
                ::SendMessageW(item, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&np), next);
                POINT n{np.x, np.y};
                ::MapWindowPoints(item, hwnd(), &n, 1);
                bottom = n.y;
            }
            if (bottom <= H) return;
            pos.y += bottom - H;
        }
    } else {
        pos.y += caret_y - client.top;
    }
    scroll_to_position(pos);
}

// The state of repair of the item at index: resolved (1 to 4), 0 when open
// or without a repair.
int ZCD_ProblemView::item_state(int index) const {
    IZCDProblemItem *p = item_at(index);
    ComPtr<IZCDRepair> repair;
    if (!p || FAILED(p->QueryInterface(IID_IZCDRepair, repair.put_void())) || !repair) return 0;
    return repair->GetState();
}

// An item's look: the current one (the one Fix acts on) highlighted, a
// repaired one on green with grey text, so that a repair or its undo shows
// at once.
COLORREF ZCD_ProblemView::item_background(HWND item) const {
    const bool current = item && item == highlighted_;
    if (resolved(item_state(item_index(item)))) return current ? kRepairedCurrent : kRepaired;
    return current ? kCurrent : ::GetSysColor(COLOR_WINDOW);
}

void ZCD_ProblemView::show_item_state(HWND item) {
    if (!item || ::GetParent(item) != hwnd()) return;
    ::SendMessageW(item, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(item_background(item)));
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_COLOR;
    if (resolved(item_state(item_index(item)))) cf.crTextColor = kRepairedText;
    else cf.dwEffects = CFE_AUTOCOLOR;
    ::SendMessageW(item, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    ::InvalidateRect(item, nullptr, TRUE);
}

void ZCD_ProblemView::update_fix_button() {
    bool enable = false;
    if (IZCDProblemItem *p = item_at(item_index(focused_item_))) {
        ComPtr<IZCDRepair> repair;
        if (SUCCEEDED(p->QueryInterface(IID_IZCDRepair, repair.put_void())) && repair)
            enable = repair->GetState() == 0 &&
                     (repair->GetCapabilities() & (ZCD_CAN_FIX | ZCD_CAN_ALTERNATE)) != 0;
    }
    if (HWND fix = ::GetDlgItem(dialog(), fix_id_)) ::EnableWindow(fix, enable);
}

void ZCD_ProblemView::on_item_focus(HWND item) {
    focused_item_ = item;
    HWND before = highlighted_;
    highlighted_ = item;
    if (before != item) show_item_state(before);
    show_item_state(item);
    update_fix_button();
}

bool ZCD_ProblemView::on_msg_filter(HWND item, UINT msg, WPARAM key) {
    if (key != VK_TAB && key != VK_PRIOR && key != VK_NEXT) return false;
    if (msg != WM_KEYDOWN) return msg == WM_KEYUP || msg == WM_CHAR;   // swallowed
    if (key == VK_TAB) {
        const bool back = ::GetKeyState(VK_SHIFT) < 0;
        HWND next = ::GetWindow(item, back ? GW_HWNDPREV : GW_HWNDNEXT);
        if (next) {
            ::SetFocus(next);
            scroll_item_into_view(next);
            focused_item_ = next;
        } else {
            HWND stop = ::GetNextDlgTabItem(dialog(), hwnd(), back ? TRUE : FALSE);
            if (stop) ::SetFocus(stop);
            // Entering the view again lands on the end it is entered from.
            HWND first = ::GetWindow(hwnd(), GW_CHILD);
            focused_item_ = back && first ? ::GetWindow(first, GW_HWNDLAST) : first;
        }
        return true;
    }
    const bool has_bar = (::GetWindowLongW(hwnd(), GWL_STYLE) & WS_VSCROLL) != 0;
    POINT pos = scroll_position();
    const SIZE total = total_size(), page = page_size(), line = line_size();
    if (!has_bar || (key == VK_PRIOR && pos.y == 0) ||
        (key == VK_NEXT && pos.y + page.cy + line.cy == total.cy)) {
        ::MessageBeep(MB_ICONASTERISK);
        return true;
    }
    if (key == VK_PRIOR) pos.y = pos.y - page.cy < 0 ? 0 : pos.y - page.cy;
    else pos.y = pos.y + page.cy > total.cy ? total.cy : pos.y + page.cy;
    scroll_to_position(pos);
    return true;
}

bool ZCD_ProblemView::on_notify(NMHDR *hdr, LRESULT *result) {
    if (!hdr || ::GetParent(hdr->hwndFrom) != hwnd()) return false;
    if (hdr->code == EN_REQUESTRESIZE) {
        auto *req = reinterpret_cast<REQRESIZE *>(hdr);
        ::SetWindowPos(hdr->hwndFrom, nullptr, 0, 0, req->rc.right - req->rc.left,
                       req->rc.bottom - req->rc.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        *result = 0;
        return true;
    }
    if (hdr->code == EN_MSGFILTER) {
        auto *f = reinterpret_cast<MSGFILTER *>(hdr);
        if (on_msg_filter(hdr->hwndFrom, f->msg, f->wParam)) {
            *result = 1;
            return true;
        }
    }
    return false;
}

void ZCD_ProblemView::on_context_menu(HWND item, POINT pt) {
    IZCDProblemItem *p = item_at(item_index(item));
    if (!p) return;
    ComPtr<IZCDRepair> repair;
    if (FAILED(p->QueryInterface(IID_IZCDRepair, repair.put_void())) || !repair) return;
    const int state = repair->GetState();
    const UINT caps = repair->GetCapabilities();
    HMENU menu = ::LoadMenuW(resources(), MAKEINTRESOURCEW(IDR_PROBLEM_MENU));
    if (!menu) return;
    HMENU sub = ::GetSubMenu(menu, 0);
    if (sub) {
        auto enable = [sub](UINT id, bool on) {
            ::EnableMenuItem(sub, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
        };
        if (resolved(state)) {
            enable(ID_PROBLEM_FIX, false);
            enable(ID_PROBLEM_ALTERNATE, false);
            enable(ID_PROBLEM_UNDO, (caps & ZCD_CAN_UNDO) != 0);
        } else {
            enable(ID_PROBLEM_UNDO, false);
            enable(ID_PROBLEM_FIX, (caps & ZCD_CAN_FIX) != 0);
            enable(ID_PROBLEM_ALTERNATE, (caps & ZCD_CAN_ALTERNATE) != 0);
        }
        ::TrackPopupMenu(sub, TPM_RIGHTBUTTON, pt.x, pt.y, 0, dialog(), nullptr);
    }
    ::DestroyMenu(menu);
}

void ZCD_ProblemView::swap_default_button() {
    HWND dlg = dialog();
    HWND pending = ::GetDlgItem(dlg, pending_default_id_);
    HWND done = ::GetDlgItem(dlg, done_default_id_);
    if (unresolved_count_ > 0) {
        if (pending) ::SendMessageW(pending, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        if (done) ::SendMessageW(done, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        ::SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(pending_default_id_), 0);
    } else {
        if (done) ::SendMessageW(done, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        ::SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(done_default_id_), 0);
        if (pending) ::SendMessageW(pending, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
}

void ZCD_ProblemView::perform_problem_command(int command) {
    const int index = item_index(focused_item_);
    IZCDProblemItem *p = focused_item_ ? item_at(index) : nullptr;
    if (!p) return;
    ComPtr<IZCDRepair> repair;
    if (FAILED(p->QueryInterface(IID_IZCDRepair, repair.put_void())) || !repair) return;
    const int state = repair->GetState();
    ComPtr<IZCDRepairUI> ui;
    if (FAILED(repair.query(IID_IZCDRepairUI, ui)) || !ui) return;
    HWND owner = dialog();
    bool ok = false;
    int declined = 0, data = 0, result = 0;
    if (command == ID_PROBLEM_FIX || command == ID_PROBLEM_UNDO) {
        const bool fix = command == ID_PROBLEM_FIX;
        HRESULT hr = fix ? ui->PrepareFix(owner, &declined, &data) : ui->PrepareUndo(owner, &declined, &data);
        if (FAILED(hr) || declined) return;
        const UINT caps = repair->GetCapabilities();
        if (fix) hr = (caps & ZCD_FIX_BY_UI) ? ui->FixWithUI(owner, data, &result) : repair->Fix(data, &result);
        else hr = (caps & ZCD_UNDO_BY_UI) ? ui->UndoWithUI(owner, data, &result) : repair->Undo(data, &result);
        ok = SUCCEEDED(hr);
    } else if (command == ID_PROBLEM_ALTERNATE) {
        HRESULT hr = ui->PrepareFix(owner, &declined, &data);
        if (hr == E_NOTIMPL) {
            data = 0;
        } else if (FAILED(hr) || declined) {
            return;
        }
        declined = 0;
        hr = ui->ResolveInView(hwnd(), data, &declined);
        ok = hr == S_OK && declined == 0;
    } else {
        return;
    }
    if (!ok) return;
    const bool undo = command == ID_PROBLEM_UNDO;
    // Only a transition counts.
    if (undo ? state == 0 : state != 0) return;
    show_item_state(focused_item_);
    const int old = unresolved_count_;
    unresolved_count_ += undo ? 1 : -1;
    if (old == 0 || unresolved_count_ == 0) swap_default_button();
    // Fix follows the item's new state: off after a repair, on again after
    // its undo.
    update_fix_button();
    if (!undo) {
        // Through the dialog, so that it also keeps the button as the control
        // to give the focus back to when it is activated again (after a
        // repair window, for one).
        if (unresolved_count_ == 0)
            if (HWND done = ::GetDlgItem(dialog(), done_default_id_)) {
                ::SendMessageW(dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(done), TRUE);
                // Once more after what a closing repair window has queued.
                ::PostMessageW(dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(done), TRUE);
            }
    }
}

void ZCD_ProblemView::run_default_repair() {
    IZCDProblemItem *p = focused_item_ ? item_at(item_index(focused_item_)) : nullptr;
    if (!p) return;
    ComPtr<IZCDRepair> repair;
    if (FAILED(p->QueryInterface(IID_IZCDRepair, repair.put_void())) || !repair) return;
    const UINT caps = repair->GetCapabilities();
    repair.reset();
    if (caps & ZCD_CAN_FIX) perform_problem_command(ID_PROBLEM_FIX);
    else if (caps & ZCD_CAN_ALTERNATE) perform_problem_command(ID_PROBLEM_ALTERNATE);
}

LRESULT ZCD_ProblemView::window_proc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: {
        default_proc(msg, wp, lp);
        if (!focused_item_) focused_item_ = ::GetWindow(hwnd(), GW_CHILD);
        if (focused_item_) {
            ::SetFocus(focused_item_);
            scroll_item_into_view(focused_item_);
        }
        return 0;
    }
    case WM_COMMAND:
        if (HIWORD(wp) == EN_SETFOCUS && lp) {
            HWND from = reinterpret_cast<HWND>(lp);
            if (::GetParent(from) == hwnd() && ::GetDlgCtrlID(from) == LOWORD(wp)) {
                on_item_focus(from);
                return 0;
            }
        }
        if (LOWORD(wp) == 0xE107 || LOWORD(wp) == 0xE108) {   // print, print direct
            file_print();
            return 0;
        }
        if (LOWORD(wp) == 0xE109) return 0;                     // no preview on this view
        break;
    case WM_NOTIFY: {
        LRESULT r = 0;
        if (on_notify(reinterpret_cast<NMHDR *>(lp), &r)) return r;
        break;
    }
    case WM_CONTEXTMENU: {
        HWND item = reinterpret_cast<HWND>(wp);
        if (item == hwnd() || ::GetParent(item) != hwnd()) return 0;
        // The message's point is on the screen already; the keyboard's form
        // (-1, -1) opens the menu at the item's top-left corner.
        POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        if (pt.x == -1 && pt.y == -1) {
            RECT r{};
            ::GetWindowRect(item, &r);
            pt = POINT{r.left, r.top};
        }
        on_context_menu(item, pt);
        return 0;
    }
    case WM_SIZE: {
        ScrollView::window_proc(msg, wp, lp);
        if (::IsWindowVisible(hwnd())) {
            ::SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOREDRAW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            layout_items();
            ::SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                           SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            layout_items();
        }
        return 0;
    }
    case WM_DESTROY:
        document_.remove_view(this);
        break;
    case WM_NCDESTROY:
        // The component's references go with the window.
        release_all();
        break;
    default:
        break;
    }
    return ScrollView::window_proc(msg, wp, lp);
}

} // namespace vz
