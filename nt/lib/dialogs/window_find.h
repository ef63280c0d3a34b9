// The typed look-up of window objects (included by window.h).
#pragma once
#include <typeinfo>

namespace vz::dlg {

// Walks the objects attached to hwnd newest first; calls fn until it answers
// true; returns the object it stopped at, or null.
Window *find_attached(HWND hwnd, bool (*fn)(Window *)) noexcept;

template <typename T>
T *Window::find_as(HWND hwnd) noexcept {
    Window *w = find_attached(hwnd, [](Window *x) { return dynamic_cast<T *>(x) != nullptr; });
    return w ? dynamic_cast<T *>(w) : nullptr;
}

} // namespace vz::dlg
