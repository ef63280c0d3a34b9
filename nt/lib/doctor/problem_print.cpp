// Printing the problem list: the Arial font, the anisotropic page mapping,
// header and footer, and the items placed by the four-line rule and
// continued across pages.
#include "doctor/problem_view.h"
#include "doctor/doctor_resources.h"
#include <string>

namespace vz {

namespace {

// The page label with its one integer placeholder filled in. The text comes
// from a resource library: only "%d" and "%%" are interpreted, so no other
// conversion can read from the argument list.
std::string page_label(const char *format, int page) {
    std::string out;
    bool done = false;
    for (const char *p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (!done && p[0] == '%' && p[1] == 'd') {
            out += std::to_string(page);
            done = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

const UINT kLineFormat = DT_SINGLELINE | DT_CENTER | DT_NOPREFIX;   // 0x821

} // namespace

bool ZCD_ProblemView::on_prepare_printing(PrintInfo &info) { return do_prepare_printing(info); }

void ZCD_ProblemView::set_print_mapping(HDC dc) {
    ::SetMapMode(dc, MM_ANISOTROPIC);
    ::SetWindowExtEx(dc, page_extent_.cx, page_extent_.cy, nullptr);
    ::SetViewportExtEx(dc, ::GetDeviceCaps(dc, HORZRES), ::GetDeviceCaps(dc, VERTRES), nullptr);
}

void ZCD_ProblemView::on_begin_printing(HDC dc, PrintInfo &) {
    drop_font();
    if (item_context_) item_context_->ResetMetrics();
    HFONT f = ::CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_TT_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, "Arial");
    view_font_ = f;
    font_attached_ = f != nullptr;
    if (f) ::SelectObject(dc, f);
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc, &tm);
    line_height_ = tm.tmHeight > 0 ? tm.tmHeight : 1;
    avg_char_width_ = tm.tmAveCharWidth;
    page_extent_ = SIZE{80 * ::MulDiv(avg_char_width_, 12, line_height_), 720};
    set_print_mapping(dc);
    print_sizes_.assign(static_cast<size_t>(item_count_) * 2, 0);
    print_continues_ = 0;
    next_print_item_ = 0;
    page_number_ = 1;
    for (int i = 0; i < item_count_; ++i)
        problem_items_[static_cast<size_t>(i)]->MeasureForPrint(hwnd(), dc, &print_sizes_[static_cast<size_t>(i) * 2]);
}

void ZCD_ProblemView::on_prepare_dc(HDC dc, PrintInfo *info) {
    ScrollView::on_prepare_dc(dc, info);
    set_print_mapping(dc);
    if (view_font_) ::SelectObject(dc, view_font_);
    if (info) info->continue_printing = next_print_item_ < item_count_;
}

void ZCD_ProblemView::on_print(HDC dc, PrintInfo &) {
    const int W = page_extent_.cx, H = page_extent_.cy, L = line_height_;

    // Footer.
    char format[256] = "";
    if (::LoadStringA(resources(), IDS_PAGE_LABEL, format, sizeof format) <= 0) format[0] = '\0';
    std::string footer = page_label(format, page_number_);
    RECT fr{0, H - L, W, H};
    ::DrawTextA(dc, footer.c_str(), -1, &fr, kLineFormat);
    ::ExcludeClipRect(dc, 0, H - 2 * L, W, H);

    // Header: the problem dialog's caption, bold and underlined.
    LOGFONTA lf{};
    ::GetObjectA(::GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    lf.lfUnderline = TRUE;
    HFONT bold = ::CreateFontIndirectA(&lf);
    HGDIOBJ previous = bold ? ::SelectObject(dc, bold) : nullptr;
    char caption[256] = "";
    ::GetWindowTextA(::GetParent(hwnd()), caption, sizeof caption);
    RECT hr{0, L, W, 3 * L};
    ::DrawTextA(dc, caption, -1, &hr, kLineFormat);
    if (bold) {
        ::SelectObject(dc, previous);
        ::DeleteObject(bold);
    }
    ::ExcludeClipRect(dc, 0, 0, W, 3 * L);

    // Items below the header.
    ::SetWindowOrgEx(dc, 0, -3 * L, nullptr);
    const int A = H - 5 * L;
    int y = 0;
    int i = next_print_item_;
    bool page_break = false;
    for (; i < item_count_; ++i) {
        const size_t k = static_cast<size_t>(i) * 2;
        const int w = print_sizes_[k], h = print_sizes_[k + 1];
        const bool placed = print_continues_ != 0 || y == 0 || y + h <= A || y + 4 * L < A;
        if (!placed) {
            page_break = true;
            break;
        }
        const int x = (W - w) / 2;
        RECT r{x, y, x + w, y + h};
        int remaining = h;
        const bool continued_at_top = print_continues_ != 0 && y == 0;
        problem_items_[static_cast<size_t>(i)]->PrintPart(hwnd(), dc, &r, &print_continues_, &remaining);
        // An item that continues from the top of a page without getting any
        // further would print pages for ever: it ends here.
        if (print_continues_ && continued_at_top && remaining >= h) print_continues_ = 0;
        if (print_continues_) {
            print_sizes_[k + 1] = remaining;
            page_break = true;
            break;
        }
        y += h + L;
    }
    if (page_break && i < item_count_) ++page_number_;
    next_print_item_ = i;
    ::SetWindowOrgEx(dc, 0, 0, nullptr);
    ::SelectClipRgn(dc, nullptr);
}

void ZCD_ProblemView::on_end_printing(HDC, PrintInfo &) {
    drop_font();
    if (item_context_) item_context_->ResetMetrics();
    print_sizes_.clear();
    print_sizes_.shrink_to_fit();
}

} // namespace vz
