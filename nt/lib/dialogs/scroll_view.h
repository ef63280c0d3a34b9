// A scrolling view window in the class library's manner: scroll sizes in the
// text mapping mode, line and page scrolling, a document, and the print
// cycle with its overridables. The object deletes itself after its window
// is gone (a window object of the dialog layer).
#pragma once
#include "dialogs/print_cycle.h"
#include "dialogs/view_document.h"
#include "dialogs/window.h"
#include <windows.h>

namespace vz {

class ScrollView : public dlg::Window {
public:
    ScrollView() = default;
    ~ScrollView() override = default;

    // Creates the window as a child of parent (client coordinates).
    bool create(HWND parent, const RECT &rect, DWORD style, int id);

    // Text mapping mode only. A zero page or line size takes the class
    // library's defaults (a tenth of the total, a tenth of the page).
    void set_scroll_sizes(SIZE total, SIZE page = SIZE{0, 0}, SIZE line = SIZE{0, 0});
    SIZE total_size() const { return total_; }
    SIZE page_size() const { return page_; }
    SIZE line_size() const { return line_; }
    POINT scroll_position() const { return pos_; }
    // Scrolls the children so that pos is the top-left visible point,
    // limited to the scrollable range.
    void scroll_to_position(POINT pos);

    ViewDocument *document() const { return document_; }
    void set_document(ViewDocument *doc) { document_ = doc; }

    // The print cycle (the print command): print dialog, the overridables
    // below in the class library's order, the job named after the document.
    void file_print();

protected:
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override;

    // Printing overridables.
    virtual bool on_prepare_printing(PrintInfo &info);
    virtual void on_begin_printing(HDC dc, PrintInfo &info);
    virtual void on_prepare_dc(HDC dc, PrintInfo *info);
    virtual void on_print(HDC dc, PrintInfo &info);
    virtual void on_end_printing(HDC dc, PrintInfo &info);
    // The preparation's standard part: the print dialog.
    bool do_prepare_printing(PrintInfo &info);

private:
    void update_bars();
    void on_scroll(int bar, int code);

    SIZE total_{0, 0}, page_{0, 0}, line_{0, 0};
    POINT pos_{0, 0};
    ViewDocument *document_ = nullptr;
    HDC printer_ = nullptr;          // during file_print
};

} // namespace vz
