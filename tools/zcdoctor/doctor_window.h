// The doctor's main window: the library's problem view over the installed
// component in a window of its own, with a menu, accelerators, a status bar
// and its place kept per user; and the window-less forms (--save,
// --screenshots).
#pragma once
#include <windows.h>
#include "varuzav.h"
#include "doctor/com_ptr.h"
#include "doctor/zcdoc_iface.h"
#include <string>
#include <vector>

namespace zcdoctor {

class DoctorWindow {
public:
    explicit DoctorWindow(HINSTANCE inst) : inst_(inst) {}
    ~DoctorWindow() { close(); }
    DoctorWindow(const DoctorWindow &) = delete;
    DoctorWindow &operator=(const DoctorWindow &) = delete;

    // Analyses and shows the window at the saved place (or at rect).
    bool open(const RECT *rect = nullptr);
    int run();
    HWND host() const { return host_; }
    int problem_count() const { return static_cast<int>(problems_.size()); }
    // Repairs every problem that offers a fix without asking, as the Fix
    // command does.
    void fix_all();
    // Analyses again in a new view at the window's place.
    void reanalyse();
    // Saves the analysis into a compound file; false when no file is there
    // afterwards.
    bool save_to(const std::string &path);
    // The problem view (null without a component) and the status bar.
    HWND view() const;
    HWND status() const { return status_; }
    bool has_component() const { return static_cast<bool>(doctor_); }

private:
    static INT_PTR CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    INT_PTR handle(UINT msg, WPARAM wp, LPARAM lp);
    void close();
    void layout();
    void update_status();
    void init_menu(HMENU menu);
    int focused_index() const;
    void save_as();
    void about();
    void problem_command(int id);
    void keep_place();

    HINSTANCE inst_;
    HWND host_ = nullptr, status_ = nullptr;
    HACCEL accel_ = nullptr;
    vz::ComPtr<IZCDoctor> doctor_;
    std::vector<vz::ComPtr<IZCDRepair>> problems_;
    SYSTEMTIME analysed_{};
    int last_focus_ = 0;
    bool quit_ = false;
};

// The window-less forms: exit codes 0 (no problems), 1 (problems), 2
// (failure, with its message on standard error).
int save_only(const char *path);
int screenshots(HINSTANCE inst, const std::string &dir);

} // namespace zcdoctor
