#include "dialogs/copy_progress_dialog.h"
#include <commctrl.h>
#include <cstdio>
#include <new>
#include "dialogs/copy_engine.h"

namespace vz::dlg {

UINT copy_refresh_message() noexcept {
    static const UINT msg = RegisterWindowMessageA("VzCopyProgressRefresh");
    return msg;
}

CopyProgressDialog::CopyProgressDialog(int file_text_id, int percent_text_id)
    : file_text_id_(file_text_id), percent_text_id_(percent_text_id) {}

CopyProgressDialog::~CopyProgressDialog() = default;

bool CopyProgressDialog::start(HWND dialog, int placeholder_id, const char *source,
                               const char *destination, DWORD total) {
    if (!dialog || !source || !destination) return false;
    started_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!started_) return false;
    std::unique_ptr<StartRecord> rec(new (std::nothrow) StartRecord);
    if (!rec) return false;
    rec->source = source;
    rec->destination = destination;
    rec->total = total;
    rec->dialog = this;
    rec->window = dialog;
    if (!attach(dialog)) return false;

    HWND placeholder = GetDlgItem(dialog, placeholder_id);
    if (placeholder) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        HWND parent = GetParent(placeholder);
        RECT client, win;
        GetClientRect(placeholder, &client);
        GetWindowRect(placeholder, &win);
        POINT at = {win.left, win.top};
        ScreenToClient(parent, &at);
        OffsetRect(&client, at.x, at.y);
        bar_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | WS_BORDER,
                               client.left, client.top, client.right - client.left,
                               client.bottom - client.top, parent, nullptr, module_instance(),
                               nullptr);
        if (bar_) {
            SendMessageA(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            SendMessageA(bar_, PBM_SETPOS, 0, 0);
        }
    }
    ResetEvent(started_.get());
    thread_.reset(CreateThread(nullptr, 0, &CopyProgressDialog::worker, rec.get(), 0, nullptr));
    if (!thread_) {
        if (bar_) DestroyWindow(bar_);
        bar_ = nullptr;
        detach();
        return false;
    }
    rec.release();                      // the worker's now
    WaitForSingleObject(started_.get(), INFINITE);
    return true;
}

DWORD WINAPI CopyProgressDialog::worker(void *param) {
    std::unique_ptr<StartRecord> rec(static_cast<StartRecord *>(param));
    CopyProgressDialog *self = rec->dialog;
    SetEvent(self->started_.get());
    DWORD rc = copy_tree(rec->source.c_str(), rec->destination.c_str(), rec->total, self,
                         &CopyProgressDialog::on_progress, &CopyProgressDialog::on_file,
                         &CopyProgressDialog::on_error, &self->stop_);
    bool send_close;
    {
        SrwExclusive hold(self->lock_);
        self->finished_ = 1;
        send_close = self->stop_ == 0;
        self->closing_ = send_close;
    }
    // From here on the object may go at any moment: only the window handle
    // is used (its destruction waits for this thread unless the window is
    // inside this very close).
    if (send_close) SendMessageA(rec->window, WM_CLOSE, 0, 0);
    return rc;
}

void CopyProgressDialog::on_progress(void *p, int percent) {
    auto *self = static_cast<CopyProgressDialog *>(p);
    {
        SrwExclusive hold(self->lock_);
        if (percent == self->percent_) return;
        self->percent_ = percent;
        self->dirty_ = true;
    }
    self->post_refresh(false);
}

void CopyProgressDialog::on_file(void *p, const char *path) {
    auto *self = static_cast<CopyProgressDialog *>(p);
    {
        SrwExclusive hold(self->lock_);
        try {
            self->file_ = path ? path : "";
        } catch (...) {
        }
        self->dirty_ = true;
    }
    self->post_refresh(false);
}

void CopyProgressDialog::on_error(void *p, int kind, const char *path, DWORD code) {
    auto *self = static_cast<CopyProgressDialog *>(p);
    SrwExclusive hold(self->lock_);
    if (self->error_) return;           // the first one is kept
    try {
        auto e = std::make_unique<Error>();
        e->kind = kind;
        e->path = path ? path : "";
        e->code = code;
        self->error_ = std::move(e);
    } catch (...) {
    }
}

void CopyProgressDialog::post_refresh(bool force) {
    HWND w;
    {
        SrwExclusive hold(lock_);
        DWORD now = GetTickCount();
        if (posted_ || (!force && now - last_post_ < kRefreshMs)) return;
        posted_ = true;
        last_post_ = now;
        w = hwnd();
    }
    if (w) PostMessageA(w, copy_refresh_message(), 0, 0);
}

// Window thread: the recorded state into the controls.
void CopyProgressDialog::refresh() {
    int percent;
    std::string file;
    bool dirty;
    {
        SrwExclusive hold(lock_);
        posted_ = false;
        dirty = dirty_;
        dirty_ = false;
        percent = percent_;
        if (dirty) file = file_;
    }
    if (!dirty || !hwnd()) return;
    InterlockedIncrement(&refreshes_);
    if (percent != shown_percent_) {
        shown_percent_ = percent;
        if (bar_) SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", percent);
        SetDlgItemTextA(hwnd(), percent_text_id_, text);
    }
    SetDlgItemTextA(hwnd(), file_text_id_, file.c_str());
}

bool CopyProgressDialog::error(Error *out) const {
    SrwExclusive hold(lock_);
    if (!error_) return false;
    if (out) *out = *error_;
    return true;
}

LRESULT CopyProgressDialog::window_proc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == copy_refresh_message()) {
        refresh();
        return 0;
    }
    if (msg == WM_CLOSE) {
        bool from_worker;
        {
            SrwExclusive hold(lock_);
            from_worker = closing_ && InSendMessage();
        }
        if (destroying_) return 0;      // the window is going anyway
        if (from_worker) {
            refresh();                  // the last state before the installer looks
            in_worker_close_ = true;
            LRESULT r = Dialog::window_proc(msg, wp, lp);
            in_worker_close_ = false;
            return r;
        }
    }
    return Dialog::window_proc(msg, wp, lp);
}

void CopyProgressDialog::on_destroy() {
    destroying_ = true;
    {
        SrwExclusive hold(lock_);
        error_.reset();
        if (!finished_) InterlockedExchange(&stop_, 1);
    }
    // The worker is blocked in its close to this window: it only returns.
    if (in_worker_close_ || !thread_) return;
    // Otherwise it ends soon (stopped, or about to send its close, which is
    // taken in here and dropped).
    HANDLE t = thread_.get();
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &t, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

} // namespace vz::dlg
