// The scrolling view and its print cycle.
#include "dialogs/scroll_view.h"

namespace vz {

bool ScrollView::create(HWND parent, const RECT &r, DWORD style, int id) {
    return create_child(parent, r, style, 0, id) != nullptr;
}

LRESULT ScrollView::window_proc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_VSCROLL:
        on_scroll(SB_VERT, LOWORD(wp));
        return 0;
    case WM_HSCROLL:
        on_scroll(SB_HORZ, LOWORD(wp));
        return 0;
    case WM_SIZE:
        update_bars();
        return 0;
    case WM_MOUSEWHEEL: {
        int delta = GET_WHEEL_DELTA_WPARAM(wp);
        POINT p = pos_;
        p.y -= delta / WHEEL_DELTA * 3 * (line_.cy ? line_.cy : 1);
        scroll_to_position(p);
        return 0;
    }
    case WM_ERASEBKGND:
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        ::BeginPaint(hwnd(), &ps);
        ::EndPaint(hwnd(), &ps);
        return 0;
    }
    default:
        break;
    }
    return dlg::Window::window_proc(msg, wp, lp);
}

void ScrollView::set_scroll_sizes(SIZE total, SIZE page, SIZE line) {
    total_ = total;
    page_ = page;
    line_ = line;
    if (page_.cx == 0) page_.cx = total_.cx / 10;
    if (page_.cy == 0) page_.cy = total_.cy / 10;
    if (line_.cx == 0) line_.cx = page_.cx / 10;
    if (line_.cy == 0) line_.cy = page_.cy / 10;
    if (hwnd()) update_bars();
}

void ScrollView::update_bars() {
    if (!hwnd()) return;
    RECT rc{};
    ::GetClientRect(hwnd(), &rc);
    // With a bar shown the client area is smaller: measure without bars.
    LONG style = ::GetWindowLongW(hwnd(), GWL_STYLE);
    int w = rc.right + ((style & WS_VSCROLL) ? ::GetSystemMetrics(SM_CXVSCROLL) : 0);
    int h = rc.bottom + ((style & WS_HSCROLL) ? ::GetSystemMetrics(SM_CYHSCROLL) : 0);
    bool need_v = total_.cy > h;
    bool need_h = total_.cx > (need_v ? w - ::GetSystemMetrics(SM_CXVSCROLL) : w);
    if (need_h && !need_v) need_v = total_.cy > h - ::GetSystemMetrics(SM_CYHSCROLL);
    ::ShowScrollBar(hwnd(), SB_VERT, need_v);
    ::ShowScrollBar(hwnd(), SB_HORZ, need_h);
    ::GetClientRect(hwnd(), &rc);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = need_v ? total_.cy - 1 : 0;
    si.nPage = need_v ? static_cast<UINT>(rc.bottom) : 0;
    si.nPos = need_v ? pos_.y : 0;
    ::SetScrollInfo(hwnd(), SB_VERT, &si, TRUE);
    si.nMax = need_h ? total_.cx - 1 : 0;
    si.nPage = need_h ? static_cast<UINT>(rc.right) : 0;
    si.nPos = need_h ? pos_.x : 0;
    ::SetScrollInfo(hwnd(), SB_HORZ, &si, TRUE);
    // Keep the position within the new range.
    scroll_to_position(pos_);
}

void ScrollView::scroll_to_position(POINT p) {
    if (!hwnd()) return;
    RECT rc{};
    ::GetClientRect(hwnd(), &rc);
    LONG max_x = total_.cx - rc.right, max_y = total_.cy - rc.bottom;
    if (p.x > max_x) p.x = max_x;
    if (p.y > max_y) p.y = max_y;
    if (p.x < 0) p.x = 0;
    if (p.y < 0) p.y = 0;
    int dx = pos_.x - p.x, dy = pos_.y - p.y;
    pos_ = p;
    if (dx || dy)
        ::ScrollWindowEx(hwnd(), dx, dy, nullptr, nullptr, nullptr, nullptr,
                         SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    ::SetScrollPos(hwnd(), SB_VERT, pos_.y, TRUE);
    ::SetScrollPos(hwnd(), SB_HORZ, pos_.x, TRUE);
}

void ScrollView::on_scroll(int bar, int code) {
    POINT p = pos_;
    LONG &v = bar == SB_VERT ? p.y : p.x;
    const LONG line = bar == SB_VERT ? line_.cy : line_.cx;
    const LONG page = bar == SB_VERT ? page_.cy : page_.cx;
    switch (code) {
    case SB_LINEUP: v -= line; break;
    case SB_LINEDOWN: v += line; break;
    case SB_PAGEUP: v -= page; break;
    case SB_PAGEDOWN: v += page; break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = bar == SB_VERT ? total_.cy : total_.cx; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        ::GetScrollInfo(hwnd(), bar, &si);
        v = si.nTrackPos;
        break;
    }
    default:
        return;
    }
    scroll_to_position(p);
}

// ---- printing ----------------------------------------------------------------
bool ScrollView::do_prepare_printing(PrintInfo &info) {
    bool failed = false;
    printer_ = print_target().choose_printer(::GetParent(hwnd()) ? ::GetParent(hwnd()) : hwnd(), &failed);
    if (!printer_) {
        if (failed) print_target().report(::GetParent(hwnd()), "The printer could not be opened.");
        return false;
    }
    info.dc = printer_;
    return true;
}

bool ScrollView::on_prepare_printing(PrintInfo &info) { return do_prepare_printing(info); }
void ScrollView::on_begin_printing(HDC, PrintInfo &) {}
void ScrollView::on_prepare_dc(HDC dc, PrintInfo *info) {
    ::SetMapMode(dc, MM_TEXT);
    // Without a known page count only the first page prints unless the
    // view says otherwise.
    if (info && info->max_page == 0xFFFF) info->continue_printing = info->current_page == 1;
}
void ScrollView::on_print(HDC, PrintInfo &) {}
void ScrollView::on_end_printing(HDC, PrintInfo &) {}

void ScrollView::file_print() {
    PrintInfo info;
    if (!on_prepare_printing(info) || !info.dc) {
        printer_ = nullptr;
        return;
    }
    HDC dc = info.dc;
    PrintTarget &target = print_target();
    HWND owner = ::GetParent(hwnd());
    const std::string name = document_ ? document_->title() : std::string();
    if (target.start_doc(dc, name) <= 0) {
        target.report(owner, "The print job could not be started.");
        target.release_printer(dc);
        printer_ = nullptr;
        return;
    }
    info.draw_rect = RECT{0, 0, ::GetDeviceCaps(dc, HORZRES), ::GetDeviceCaps(dc, VERTRES)};
    on_begin_printing(dc, info);
    bool failed = false;
    for (info.current_page = info.min_page; info.continue_printing && info.current_page <= info.max_page;
         ++info.current_page) {
        on_prepare_dc(dc, &info);
        if (!info.continue_printing) break;
        if (target.start_page(dc) <= 0) {
            failed = true;
            break;
        }
        int saved = ::SaveDC(dc);
        on_print(dc, info);
        ::RestoreDC(dc, saved);
        if (target.end_page(dc) <= 0) {
            failed = true;
            break;
        }
    }
    on_end_printing(dc, info);
    if (failed) {
        target.abort_doc(dc);
        target.report(owner, "The document could not be printed.");
    } else {
        target.end_doc(dc);
    }
    target.release_printer(dc);
    printer_ = nullptr;
}

} // namespace vz
