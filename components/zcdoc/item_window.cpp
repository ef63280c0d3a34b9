// Item windows (read-only rich edits that explain one problem) and printing
// of the explanation in parts across pages.
#include "item_window.h"
#include "w32/system_library.h"
#include <richedit.h>
#include <commctrl.h>

namespace zcdoc {

namespace {

// From the system directory only: never a riched20.dll planted beside the
// program that loaded the component.
bool load_rich_edit() {
    static HMODULE module = vz::load_system_library(L"riched20.dll");
    return module != nullptr;
}

// A new width wraps the text again: the window asks its parent for the
// height the text now needs (not while such a request is under way).
LRESULT CALLBACK resize_on_width(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref) {
    if (msg == WM_NCDESTROY) ::RemoveWindowSubclass(w, &resize_on_width, id);
    LRESULT r = ::DefSubclassProc(w, msg, wp, lp);
    if (msg == WM_SIZE) {
        auto *last_width = reinterpret_cast<int *>(::GetPropW(w, L"ZcdocWidth"));
        (void)ref;
        int width = LOWORD(lp);
        if (::GetPropW(w, L"ZcdocAsking") == nullptr && reinterpret_cast<INT_PTR>(last_width) != width) {
            ::SetPropW(w, L"ZcdocWidth", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(width)));
            ::SetPropW(w, L"ZcdocAsking", reinterpret_cast<HANDLE>(1));
            ::SendMessageW(w, EM_REQUESTRESIZE, 0, 0);
            ::RemovePropW(w, L"ZcdocAsking");
        }
    }
    if (msg == WM_NCDESTROY) {
        ::RemovePropW(w, L"ZcdocWidth");
        ::RemovePropW(w, L"ZcdocAsking");
    }
    return r;
}

std::string window_text(const Check &check) {
    std::string t = check.name() + "\r\n" + check.text();
    return t;
}

// Words of text wrapped to width in the context's current font.
std::vector<std::string> wrap(HDC dc, const std::string &text, int width) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t eol = text.find('\n', start);
        std::string para = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
        if (!para.empty() && para.back() == '\r') para.pop_back();
        std::string line;
        size_t p = 0;
        do {
            size_t sp = para.find(' ', p);
            std::string word = para.substr(p, sp == std::string::npos ? std::string::npos : sp - p);
            std::string candidate = line.empty() ? word : line + " " + word;
            SIZE ext{};
            ::GetTextExtentPoint32A(dc, candidate.c_str(), static_cast<int>(candidate.size()), &ext);
            if (ext.cx > width && !line.empty()) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            p = sp == std::string::npos ? para.size() + 1 : sp + 1;
        } while (p <= para.size());
        lines.push_back(line);
        if (eol == std::string::npos) break;
        start = eol + 1;
    }
    return lines;
}

} // namespace

HWND create_item_window(HWND view, HDC dc, int id, const Check &check) {
    if (!load_rich_edit()) return nullptr;
    RECT client{};
    ::GetClientRect(view, &client);
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc, &tm);
    const int fixed = check.window_height();
    const int height = fixed >= 0 ? fixed : static_cast<int>(tm.tmHeight) * 2 + 4;
    int width = client.right - 4;
    if (width < 16) width = 16;
    HWND w = ::CreateWindowExA(0, RICHEDIT_CLASSA, "",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE |
                                   ES_READONLY,
                               2, 0, width, height, view,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               ::GetModuleHandleW(nullptr), nullptr);
    if (!w) return nullptr;
    ::SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(::GetCurrentObject(dc, OBJ_FONT)), FALSE);
    ::SetWindowTextA(w, window_text(check).c_str());
    // Its own height follows its text unless a fixed one is given.
    ::SendMessageA(w, EM_SETEVENTMASK, 0, ENM_KEYEVENTS | (fixed < 0 ? ENM_REQUESTRESIZE : 0));
    if (fixed < 0) {
        ::SetWindowSubclass(w, &resize_on_width, 1, 0);
        ::SendMessageA(w, EM_REQUESTRESIZE, 0, 0);
    }
    return w;
}

void measure_for_print(HDC printer, const Check &check, PrintMetrics &metrics,
                       PrintProgress &progress, int *size) {
    progress = PrintProgress{};
    int w = -1, h = -1;
    check.print_size(printer, &w, &h);
    if (w >= 0 && h >= 0) {
        progress.scripted = true;
        progress.width = w;
        progress.height = h;
    } else {
        if (metrics.line_height == 0) {
            TEXTMETRICA tm{};
            ::GetTextMetricsA(printer, &tm);
            metrics.line_height = tm.tmHeight > 0 ? tm.tmHeight : 1;
            metrics.avg_char_width = tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 1;
        }
        RECT clip{};
        ::GetClipBox(printer, &clip);
        int width = 64 * metrics.avg_char_width;
        if (clip.right - clip.left > 0 && width > clip.right - clip.left) width = clip.right - clip.left;
        progress.lines = wrap(printer, window_text(check), width);
        progress.line_height = metrics.line_height;
        progress.width = width;
        progress.height = static_cast<int>(progress.lines.size()) * metrics.line_height;
        w = progress.width;
        h = progress.height;
    }
    size[0] = w;
    size[1] = h;
}

void print_part(HDC printer, const Check &check, PrintProgress &progress, const RECT &rect,
                int *continues, int *remaining) {
    if (*continues == 0) progress.done = 0;
    RECT clip{};
    ::GetClipBox(printer, &clip);
    int room = clip.bottom - rect.top;
    if (progress.scripted) {
        // Units of height: as many as fit, at least one per call.
        int left = progress.height - progress.done;
        int part = left < room ? left : room;
        if (part < 1) part = left > 0 ? 1 : 0;
        if (check.print_stuck()) part = 0;
        RECT box{rect.left, rect.top, rect.right, rect.top + part};
        ::FrameRect(printer, &box, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        std::string label = check.name();
        ::TextOutA(printer, rect.left + 1, rect.top + 1, label.c_str(), static_cast<int>(label.size()));
        progress.done += part;
        left -= part;
        *continues = left > 0 ? 1 : 0;
        *remaining = left;
        return;
    }
    const int lh = progress.line_height > 0 ? progress.line_height : 1;
    const int total = static_cast<int>(progress.lines.size());
    int fit = room / lh;
    if (fit < 1) fit = 1;           // a page always takes at least one line
    int y = rect.top;
    int i = progress.done;
    for (; i < total && fit > 0; ++i, --fit, y += lh) {
        const std::string &line = progress.lines[i];
        ::TextOutA(printer, rect.left, y, line.c_str(), static_cast<int>(line.size()));
    }
    progress.done = i;
    *continues = i < total ? 1 : 0;
    *remaining = (total - i) * lh;
}

} // namespace zcdoc
