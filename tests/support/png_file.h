// Screenshots as PNG files: a window capture written as an uncompressed
// (stored-deflate) 24-bit PNG.
#pragma once
#include "dialog_kit.h"
#include <string>

namespace vzt {

bool save_png(const Capture &capture, const std::string &path);
// The window as it shows on the screen, children included (copied from the
// screen: the window must be visible and on top).
bool save_window_png(HWND window, const std::string &path);
// The directory screenshots go to: "screenshots" beside the test program
// (created when missing), with a trailing backslash.
std::string screenshot_dir();

} // namespace vzt
