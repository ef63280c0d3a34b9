// Screenshots of windows under the display, saved as PNG files for people
// to look at (build/<preset>/screenshots/).
#pragma once
#include <windows.h>
#include <string>

namespace bkt {

// Captures the window's screen area and saves it as an RGB PNG at
// ..\screenshots\NAME.png from the test's working directory. Returns the
// path, or empty on failure; *distinct_colours (if given) receives a count
// of the different colours seen (capped at 1000), to tell a drawn window
// from an empty area.
std::string save_window_png(HWND hwnd, const std::string &name, int *distinct_colours = nullptr);

} // namespace bkt
