// Saves what a window shows on the screen as a PNG file, through the
// platform's image encoder.
#pragma once
#include <windows.h>
#include <string>

namespace zcsetup {

// The window's client area as drawn on the screen into a PNG file; false
// (with a reason in *why) when the capture or the encoder fails. With a
// pointer (a point on the screen) the arrow cursor is drawn there, since a
// screen capture holds no cursor.
bool save_window_png(HWND window, const std::string &path, std::string *why,
                     const POINT *pointer = nullptr);

} // namespace zcsetup
