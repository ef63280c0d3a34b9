// A window object of the dialog layer, attached to an existing window by
// subclassing. Messages reach the object's virtual handlers; whatever a
// handler does not take goes on to the window's own procedure. When the
// window is destroyed (WM_NCDESTROY) the object is detached and then
// post_nc_destroy() runs, which deletes it: no object outlives its window and
// no message reaches a deleted object. A destruction that starts inside one
// of the object's own handlers defers the deletion until that handler has
// returned.
//
// Owner-drawn controls: a window object passes WM_DRAWITEM, WM_MEASUREITEM,
// WM_COMPAREITEM and WM_DELETEITEM of a child to the child's own object
// (on_owner_draw), so a control class draws its items itself.
#pragma once
#include <windows.h>

namespace vz::dlg {

class Window {
public:
    Window() noexcept = default;
    virtual ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // Subclasses hwnd. False when hwnd is no window, a window of another
    // thread (see usable_here), this object is already attached, or the
    // subclassing fails.
    bool attach(HWND hwnd) noexcept;
    // True when hwnd is a window of the calling thread. Otherwise false with
    // the last error ERROR_INVALID_WINDOW_HANDLE (no window) or
    // ERROR_ACCESS_DENIED (another thread's): a page's handlers run on its
    // window's thread while the call that fills it would send that window
    // messages and hold the page's state, so pages attach only on their own
    // thread.
    static bool usable_here(HWND hwnd) noexcept;
    // Creates a child window of the layer's plain window class and attaches
    // to it; null on failure.
    HWND create_child(HWND parent, const RECT &rect, DWORD style, DWORD ex_style, int id) noexcept;
    // Removes the subclass (the object stays); false when not attached.
    bool detach() noexcept;
    HWND hwnd() const noexcept { return hwnd_; }

    // The newest object attached to hwnd (of type T), or null.
    static Window *find(HWND hwnd) noexcept;
    template <typename T>
    static T *find_as(HWND hwnd) noexcept;

    // Hands an owner-draw message of a child control (WM_DRAWITEM,
    // WM_MEASUREITEM, WM_COMPAREITEM, WM_DELETEITEM sent to parent) to the
    // control's object. True with *result set when the control's object took
    // it. A window procedure that is not a window object may call this.
    static bool reflect_owner_draw(HWND parent, UINT msg, WPARAM wp, LPARAM lp,
                                   LRESULT *result) noexcept;

protected:
    // The object's message procedure; the default dispatches to the handlers
    // below and passes everything else to default_proc().
    virtual LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp);
    // The window's own procedure (what the window did before it was attached).
    LRESULT default_proc(UINT msg, WPARAM wp, LPARAM lp) noexcept;

    // WM_COMMAND: true when handled (the message then goes no further).
    virtual bool on_command(UINT id, UINT code, HWND control) { (void)id; (void)code; (void)control; return false; }
    // WM_PAINT: true when painted (BeginPaint/EndPaint done by the handler).
    virtual bool on_paint() { return false; }
    // WM_DESTROY, before the window's own procedure sees it.
    virtual void on_destroy() {}
    // An owner-draw message of this control, passed on by its parent.
    virtual bool on_owner_draw(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result) {
        (void)msg; (void)wp; (void)lp; (void)result; return false;
    }
    // Runs once the window is gone and the object detached: deletes it.
    virtual void post_nc_destroy() { delete this; }

private:
    static LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                                          UINT_PTR id, DWORD_PTR ref);
    LRESULT dispatch(UINT msg, WPARAM wp, LPARAM lp) noexcept;
    void unregister() noexcept;

    HWND hwnd_ = nullptr;
    int depth_ = 0;             // nesting of calls into this object's procedure
    bool gone_ = false;         // the window was destroyed while depth_ > 0
};

} // namespace vz::dlg

#include "dialogs/window_find.h"
