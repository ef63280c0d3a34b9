// The problem dialog: the installer's own dialog window, subclassed so that
// its commands reach the problem view first; and the export that builds the
// view over the dialog's placeholder.
#include "doctor/problem_view.h"
#include "dialogs/dialog.h"
#include "dialogs/modal_frame.h"
#include "doctor/doctor_resources.h"
#include "varuzav.h"
#include <string>

namespace vz {

namespace {

// The installer's dialog window with the problem view in it. Its commands
// arrive here first.
class ProblemDialog : public dlg::Dialog {
public:
    ProblemDialog(int print_id, int fix_id, ZCD_ProblemView *view, const char *help_file)
        : print_id_(print_id), fix_id_(fix_id), help_file_(help_file ? help_file : ""), view_(view) {}

    bool attach_to(HWND dialog) {
        if (!attach(dialog)) return false;
        set_current_problem_view(view_);
        return true;
    }

protected:
    bool on_command(UINT id, UINT code, HWND) override {
        ZCD_ProblemView *view = current_problem_view();
        if (static_cast<int>(id) == print_id_) {
            print_modal();
            return true;
        }
        if ((id == ID_PROBLEM_FIX || id == ID_PROBLEM_UNDO || id == ID_PROBLEM_ALTERNATE) && code == 0) {
            if (view) view->perform_problem_command(static_cast<int>(id));
            return true;
        }
        if (static_cast<int>(id) == fix_id_) {
            if (view) view->run_default_repair();
            return true;
        }
        if (id == IDCANCEL) {
            // The close that follows comes back as a Cancel of its own: that
            // one goes to the installer's procedure, or the two would call
            // each other for ever.
            if (closing_) {
                closing_ = false;
                return false;
            }
            if (code == 0) {
                closing_ = true;
                ::SendMessageW(hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
                // The guard lasts as long as the close command. A dialog's
                // close posts its Cancel, so the guard stays for that one
                // only; a host that kept its window open (the user would not
                // cancel) left none, and its next Cancel closes again.
                closing_ = closing_ && cancel_queued();
            }
            return true;
        }
        return false;
    }
    void on_destroy() override { set_current_problem_view(nullptr); }

private:
    // The print dialog and the printing with the host (and a distinct
    // top-level window) disabled throughout, whatever the cycle's own
    // dialogs do with their owner; enabled and active again afterwards,
    // also after a cancel or a failure.
    void print_modal() {
        ZCD_ProblemView *view = current_problem_view();
        if (!view) return;
        dlg::ModalFrame frame(hwnd());
        view->file_print();
    }

    bool cancel_queued() const {
        MSG m;
        return hwnd() && ::PeekMessageW(&m, hwnd(), WM_COMMAND, WM_COMMAND, PM_NOREMOVE | PM_NOYIELD) &&
               LOWORD(m.wParam) == IDCANCEL;
    }

    int print_id_, fix_id_;
    std::string help_file_;     // the help path of the page's application
    ZCD_ProblemView *view_;
    bool closing_ = false;
};

void create_view(IZCDoctor *doctor, HWND dialog, int placeholder_id, int print_id, int fix_id,
                 int pending_default_id, int done_default_id, const char *help_file) {
    // Only a dialog of this thread: the view's handlers run on its thread.
    if (!doctor || !dlg::Window::usable_here(dialog)) return;
    // One problem dialog per process.
    if (current_problem_view()) return;
    HWND placeholder = ::GetDlgItem(dialog, placeholder_id);
    if (!placeholder) return;
    doctor->AddRef();                      // the view's own reference
    auto *view = new ZCD_ProblemView(doctor, fix_id, pending_default_id, done_default_id);
    RECT r{};
    ::GetWindowRect(placeholder, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
    ::ShowWindow(placeholder, SW_HIDE);
    const bool nt5 = (nt_osinfo() & 0x400) != 0;
    if (!view->build(dialog, r, nt5)) {
        delete view;                       // never had a window
        return;
    }
    view->doc().add_view(view);
    auto *host = new ProblemDialog(print_id, fix_id, view, help_file);
    if (!host->attach_to(dialog)) delete host;
}

} // namespace

} // namespace vz

extern "C" void varuzav_create_zcd_problem_view(IZCDoctor *doctor, HWND dialog, int placeholder_id,
                                                int print_id, int fix_id, int pending_default_id,
                                                int done_default_id, const char *help_file) {
    try {
        vz::create_view(doctor, dialog, placeholder_id, print_id, fix_id, pending_default_id,
                        done_default_id, help_file);
    } catch (...) {
    }
}
