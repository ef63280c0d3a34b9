// The copy page: attached to the installer's window, a progress bar over the
// placeholder, the copy on a worker thread, the bar and the two texts kept
// current, WM_CLOSE to the window when the copy ends, and the first error
// kept for the installer.
//
// The worker never waits for the window's thread but for its final close:
// it records the progress under the lock and posts the window a refresh
// notice at most every kRefreshMs (the window thread then sets the controls).
// A window destroyed while the copy runs asks the copy to stop (the progress
// routine cancels the current file, the walk ends before its next entry) and
// waits for the worker, taking in sent messages meanwhile so the worker's
// close cannot deadlock (a close that arrives then is dropped).
#pragma once
#include <memory>
#include <string>
#include "dialogs/dialog.h"
#include "w32/handles.h"

namespace vz::dlg {

class CopyProgressDialog : public Dialog {
public:
    static constexpr DWORD kRefreshMs = 33;

    struct Error {
        int kind = 0;
        std::string path;
        DWORD code = 0;
    };

    CopyProgressDialog(int file_text_id, int percent_text_id);
    ~CopyProgressDialog() override;

    // Attaches, lays the bar over the placeholder and starts the copy;
    // returns once the worker runs. False (nothing attached) on failure.
    bool start(HWND dialog, int placeholder_id, const char *source, const char *destination,
               DWORD total);
    // The first error, if any.
    bool error(Error *out) const;
    HWND progress_bar() const noexcept { return bar_; }
    // How many times the controls were refreshed (at most about 30 a second).
    long refresh_count() const noexcept { return refreshes_; }

protected:
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override;
    void on_destroy() override;

private:
    struct StartRecord {
        std::string source, destination;
        DWORD total;
        CopyProgressDialog *dialog;
        HWND window;
    };
    static DWORD WINAPI worker(void *param);
    static void on_progress(void *self, int percent);
    static void on_file(void *self, const char *path);
    static void on_error(void *self, int kind, const char *path, DWORD code);
    void post_refresh(bool force);
    void refresh();

    int file_text_id_;
    int percent_text_id_;
    HWND bar_ = nullptr;
    Handle thread_;
    Handle started_;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    // Under lock_:
    int finished_ = 0;
    bool closing_ = false;          // the worker is sending (or about to send) its close
    std::unique_ptr<Error> error_;
    int percent_ = 0;
    std::string file_;
    bool dirty_ = false;
    bool posted_ = false;
    DWORD last_post_ = 0;
    // Window thread only:
    bool in_worker_close_ = false;
    bool destroying_ = false;
    int shown_percent_ = -1;
    volatile LONG stop_ = 0;
    volatile long refreshes_ = 0;
};

// The window message of the refresh notice.
UINT copy_refresh_message() noexcept;

} // namespace vz::dlg
