// The problem dialog: the installer's own dialog window, subclassed so that
// its commands reach the problem view first; and the export that builds the
// view over the dialog's placeholder.
#include "doctor/problem_view.h"
#include "doctor/doctor_resources.h"
#include "varuzav.h"
#include <string>

namespace vz {

namespace {

class ProblemDialog {
public:
    ProblemDialog(HWND dialog, int print_id, int fix_id, ZCD_ProblemView *view, const char *help_file)
        : dialog_(dialog), print_id_(print_id), fix_id_(fix_id), help_file_(help_file ? help_file : "") {
        set_current_problem_view(view);
        ::SetPropW(dialog_, kProp, this);
        old_proc_ = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(dialog_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProblemDialog::proc)));
    }

private:
    static constexpr const wchar_t *kProp = L"ZelcorProblemDialog";

    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto *self = static_cast<ProblemDialog *>(::GetPropW(h, kProp));
        if (!self) return ::DefWindowProcW(h, msg, wp, lp);
        return self->handle(msg, wp, lp);
    }

    LRESULT call_old(UINT msg, WPARAM wp, LPARAM lp) {
        return ::CallWindowProcW(old_proc_, dialog_, msg, wp, lp);
    }

    void print_modal() {
        ZCD_ProblemView *view = current_problem_view();
        if (!view) return;
        HWND owner = ::GetAncestor(dialog_, GA_ROOT);
        if (!owner) {
            view->file_print();
            return;
        }
        ::SetCapture(owner);
        ::SetFocus(nullptr);
        view->file_print();
        if (::GetCapture() == owner) ::ReleaseCapture();
        ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
        ::SetFocus(owner);
    }

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_COMMAND) {
            const int id = LOWORD(wp), code = HIWORD(wp);
            ZCD_ProblemView *view = current_problem_view();
            if (id == print_id_) {
                print_modal();
                return 0;
            }
            if ((id == ID_PROBLEM_FIX || id == ID_PROBLEM_UNDO || id == ID_PROBLEM_ALTERNATE) && code == 0) {
                if (view) view->perform_problem_command(id);
                return 0;
            }
            if (id == fix_id_) {
                if (view) view->run_default_repair();
                return 0;
            }
            if (id == IDCANCEL) {
                // The close that follows comes back as a Cancel of its own:
                // that one goes to the installer's procedure, or the two
                // would call each other for ever.
                if (closing_) {
                    closing_ = false;
                    return call_old(msg, wp, lp);
                }
                if (code == 0) {
                    closing_ = true;
                    ::SendMessageW(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
                }
                return 0;
            }
            return call_old(msg, wp, lp);
        }
        if (msg == WM_DESTROY) {
            set_current_problem_view(nullptr);
            return call_old(msg, wp, lp);
        }
        if (msg == WM_NCDESTROY) {
            WNDPROC old = old_proc_;
            HWND h = dialog_;
            ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
            ::RemovePropW(h, kProp);
            delete this;
            return ::CallWindowProcW(old, h, msg, wp, lp);
        }
        return call_old(msg, wp, lp);
    }

    HWND dialog_;
    int print_id_, fix_id_;
    std::string help_file_;
    WNDPROC old_proc_ = nullptr;
    bool closing_ = false;
};

void create_view(IZCDoctor *doctor, HWND dialog, int placeholder_id, int print_id, int fix_id,
                 int pending_default_id, int done_default_id, const char *help_file) {
    if (!doctor || !::IsWindow(dialog)) return;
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
    new ProblemDialog(dialog, print_id, fix_id, view, help_file);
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
