// A check box drawn into an item rectangle: with the visual style when the
// application is themed, with the classic frame control otherwise.
#pragma once
#include <windows.h>

namespace vz::dlg {

// Width and height of the drawn box in pixels.
int check_box_size() noexcept;

// Draws the box (checked or not, enabled or greyed) in box, for a control
// of the window owner.
void draw_check_box(HWND owner, HDC dc, const RECT &box, bool checked, bool enabled) noexcept;

} // namespace vz::dlg
