// The frame of a modal operation started from a page (the print command):
// the window a modal window would be owned by, and a distinct top-level
// window above it, are disabled for the frame's life. They stay disabled
// when something inside the frame enables them again (the print dialog and
// message boxes enable their owner as they close). When the frame ends both
// are enabled again and the owner is activated and given the focus.
#pragma once
#include <windows.h>
#include <memory>

namespace vz::dlg {

// The owner for a modal window started from `from`: its first ancestor that
// is not a child window. *top receives the topmost window of that owner's
// parent and owner chain when it is a distinct window, else null.
HWND modal_owner(HWND from, HWND *top) noexcept;

class ModalFrame {
public:
    explicit ModalFrame(HWND from) noexcept;
    ~ModalFrame();
    ModalFrame(const ModalFrame &) = delete;
    ModalFrame &operator=(const ModalFrame &) = delete;

    // The disabled owner, or null when there is none (no framing then).
    HWND owner() const noexcept { return owner_; }

private:
    class Keeper;
    HWND owner_ = nullptr;
    HWND top_ = nullptr;
    std::unique_ptr<Keeper> keeper_;
};

} // namespace vz::dlg
