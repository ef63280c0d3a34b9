#include "dialogs/modal_frame.h"
#include <new>
#include "dialogs/window.h"

namespace vz::dlg {

// Subclasses the owner for the frame's life and disables it again whenever
// it is enabled.
class ModalFrame::Keeper : public Window {
protected:
    LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_ENABLE && wp) {
            EnableWindow(hwnd(), FALSE);
            return 0;
        }
        return default_proc(msg, wp, lp);
    }
    // Owned by the frame, not by its window.
    void post_nc_destroy() override {}
};

HWND modal_owner(HWND from, HWND *top) noexcept {
    HWND owner = from;
    while (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
    HWND highest = owner;
    for (HWND w = owner; w; w = GetParent(w)) highest = w;
    if (top) *top = highest != owner ? highest : nullptr;
    return owner;
}

ModalFrame::ModalFrame(HWND from) noexcept {
    HWND top = nullptr;
    owner_ = IsWindow(from) ? modal_owner(from, &top) : nullptr;
    if (!owner_) return;
    if (top && IsWindowEnabled(top)) {
        top_ = top;
        EnableWindow(top_, FALSE);
    }
    SetCapture(owner_);
    SetFocus(nullptr);
    EnableWindow(owner_, FALSE);
    keeper_.reset(new (std::nothrow) Keeper);
    if (keeper_ && !keeper_->attach(owner_)) keeper_.reset();
}

ModalFrame::~ModalFrame() {
    if (!owner_) return;
    if (GetCapture() == owner_) ReleaseCapture();
    keeper_.reset();
    if (IsWindow(owner_)) {
        EnableWindow(owner_, TRUE);
        SetActiveWindow(owner_);
        SetFocus(owner_);
    }
    if (top_ && IsWindow(top_)) EnableWindow(top_, TRUE);
}

} // namespace vz::dlg
