// The problem view: a scrolling list of the doctor's problem items (one
// rich-edit window per problem, created by the component), with keyboard
// moves between them, the problem context menu, the repairs, and printing.
#pragma once
#include "dialogs/scroll_view.h"
#include "doctor/com_ptr.h"
#include "doctor/zcdoc_iface.h"
#include <vector>

namespace vz {

class ZCD_ProblemView : public ScrollView {
public:
    // The view's document: adds nothing to the class library's.
    class ZCD_Document : public ViewDocument {};

    ZCD_ProblemView(IZCDoctor *doctor, int fix_id, int pending_default_id, int done_default_id);
    ~ZCD_ProblemView() override;

    // Creates the window over rect of dialog and the item windows.
    bool build(HWND dialog, const RECT &rect, bool show_now);

    void layout_items();
    void scroll_item_into_view(HWND item);
    // ID_PROBLEM_FIX, ID_PROBLEM_UNDO or ID_PROBLEM_ALTERNATE on the focused item.
    void perform_problem_command(int command);
    // The fix button: fix, else the alternate resolution, of the focused item.
    void run_default_repair();

    int item_count() const { return item_count_; }
    int unresolved_count() const { return unresolved_count_; }
    HWND focused_item() const { return focused_item_; }
    // The item shown as the current one (the last that had the focus).
    HWND highlighted_item() const { return highlighted_; }
    // The background an item is shown on: kCurrent for the current open
    // problem, kRepaired (kRepairedCurrent) for a repaired one, else the
    // window colour.
    COLORREF item_background(HWND item) const;
    static constexpr COLORREF kCurrent = RGB(204, 228, 247);
    static constexpr COLORREF kRepaired = RGB(226, 239, 218);
    static constexpr COLORREF kRepairedCurrent = RGB(190, 222, 170);
    static constexpr COLORREF kRepairedText = RGB(90, 110, 90);
    int line_height() const { return line_height_; }
    int avg_char_width() const { return avg_char_width_; }
    SIZE page_extent() const { return page_extent_; }
    int page_number() const { return page_number_; }
    ZCD_Document &doc() { return document_; }

    // The resource library of the doctor's menu and page label.
    static HMODULE resources();

protected:
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override;
    // The context menu for an item window, opened at a point in screen
    // coordinates.
    virtual void on_context_menu(HWND item, POINT screen_point);

    bool on_prepare_printing(PrintInfo &info) override;
    void on_begin_printing(HDC dc, PrintInfo &info) override;
    void on_prepare_dc(HDC dc, PrintInfo *info) override;
    void on_print(HDC dc, PrintInfo &info) override;
    void on_end_printing(HDC dc, PrintInfo &info) override;

private:
    void collect_problems();
    void prepare_screen_dc(HDC dc);
    void release_all();
    int item_index(HWND item) const;
    IZCDProblemItem *item_at(int index) const;
    void on_item_focus(HWND item);
    int item_state(int index) const;
    void show_item_state(HWND item);
    void update_fix_button();
    bool on_notify(NMHDR *hdr, LRESULT *result);
    bool on_msg_filter(HWND item, UINT msg, WPARAM key);
    void swap_default_button();
    HWND dialog() const { return ::GetParent(hwnd()); }
    void drop_font();          // detaches view_font_ (kept until the view goes)
    void set_print_mapping(HDC dc);

    // Fields in the order of the view's record.
    IZCDoctor *doctor_ = nullptr;
    std::vector<IZCDProblemItem *> problem_items_;
    int item_count_ = 0;
    IZCDItemContext *item_context_ = nullptr;
    bool font_attached_ = false;
    HFONT view_font_ = nullptr;
    SIZE page_extent_{0, 0};
    int avg_char_width_ = 0;
    int line_height_ = 0;
    ZCD_Document document_;
    HWND focused_item_ = nullptr;
    HWND highlighted_ = nullptr;
    std::vector<int> print_sizes_;      // two per item: width, (remaining) height
    int print_continues_ = 0;
    int next_print_item_ = 0;
    int page_number_ = 0;
    int fix_id_, pending_default_id_, done_default_id_;
    int unresolved_count_ = 0;

    // Fonts dropped while possibly still selected or in use by the item
    // windows: deleted with the view.
    std::vector<HFONT> retired_fonts_;
};

// The view of the open problem dialog (one per process), or null.
ZCD_ProblemView *current_problem_view();
void set_current_problem_view(ZCD_ProblemView *view);

} // namespace vz
