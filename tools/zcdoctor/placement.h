// The doctor window's pure decisions: where it opens (the saved place,
// brought back on screen) and what its status bar says.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace zcdoctor {

// The window rectangle to use for a saved one, given the work areas of the
// monitors: the saved rectangle when it overlaps a work area by at least
// min_visible pixels each way, else the same size moved into the first
// work area (shrunk to fit it). An empty or inverted saved rectangle, or no
// work area at all, gives fallback.
RECT placed_on_screen(const RECT &saved, const std::vector<RECT> &work_areas, const RECT &fallback,
                      int min_visible = 48);

// The status bar's text for a number of problems, how many of them are
// still unresolved, and the time of the analysis.
std::string status_text(int problems, int unresolved, const SYSTEMTIME &analysed);

} // namespace zcdoctor
