// The demo installer's wizard: one frame window with Back, Next and Cancel,
// and the pages in turn inside it.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "answers.h"
#include "sample_data.h"
#include "varuzav.h"

namespace zcsetup {

class Installer;

enum Page { kWelcome, kAgreement, kComponents, kStartMenu, kTarget, kCopy, kDoctor, kFinish, kPageCount };

class Wizard {
public:
    // With an installer, the pages carry out its install (the real payload
    // and the steps around the copy); answers are the ones it was given
    // (shown on the target page).
    explicit Wizard(const SampleData &data, Installer *installer = nullptr, const Answers *answers = nullptr);
    ~Wizard();
    Wizard(const Wizard &) = delete;
    Wizard &operator=(const Wizard &) = delete;

    // The installer with a user: 0 when finished, 1 when cancelled (with an
    // installer: its exit code, the install undone unless finished).
    int run();
    // Every page without a user, one PNG per page into dir: 0 when all were
    // written.
    int run_screenshots(const std::string &dir);
    // The installer's pages without a user: each shown, printed and
    // advanced by the program; 0 when the install completed, kNoWindow
    // when its window could not be made (before any step).
    static constexpr int kNoWindow = 3;
    int run_unattended();
    // The choices made, one per line.
    std::string summary() const;

private:
    static INT_PTR CALLBACK frame_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
    static INT_PTR CALLBACK page_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
    bool create_frame();
    void show(int page);
    void leave(bool forward);
    void next();
    void back();
    void cancel();
    void update_buttons();
    void on_page_command(UINT id, UINT code);
    // The page's entries checked before Next: false (with the reason shown
    // on the page) keeps the page.
    bool page_accepts();
    void refuse(int control, const std::string &why);
    void focus_first();
    void browse();
    void copy_closed();
    void describe_component();

    const SampleData &data_;
    Installer *installer_ = nullptr;
    std::string copy_source() const;
    std::string copy_target() const;
    HWND frame_ = nullptr;
    HWND page_ = nullptr;
    int index_ = -1;
    bool done_ = false;
    bool cancelled_ = false;
    bool copy_done_ = false;
    bool copy_started_ = false;
    int copy_kind_ = 0;
    DWORD copy_code_ = 0;
    std::string copy_path_;
    // Choices that outlive their page (Back and Next again keep them).
    bool accepted_ = false;
    bool ask_cancel_ = false;        // a user's Cancel is confirmed
    bool user_ = false;              // a user at the pages (the folders are the user's)
    std::string target_, menu_folder_, admin_folder_;
    bool steps_done_ = false;        // the install's steps after the copy
    bool analysis_saved_ = false;
    start_menu_handle *menu_ = nullptr;
    // The configuration doctor: registered for the time of the wizard (and
    // reverted when it ends), its analysis saved when the page is left.
    void open_doctor();
    void close_doctor(bool save);
    IZCDoctor *doctor_ = nullptr;
    bool doctor_registered_ = false;
    HFONT title_font_ = nullptr;
};

} // namespace zcsetup
