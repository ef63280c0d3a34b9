// The doctor window's pure decisions. No platform calls.
#include "placement.h"
#include <algorithm>
#include <cstdio>

namespace zcdoctor {

RECT placed_on_screen(const RECT &saved, const std::vector<RECT> &work_areas, const RECT &fallback,
                      int min_visible) {
    const long w = static_cast<long>(saved.right) - saved.left;
    const long h = static_cast<long>(saved.bottom) - saved.top;
    if (w <= 0 || h <= 0 || work_areas.empty()) return fallback;
    for (const RECT &a : work_areas) {
        const long ox = std::min<long>(saved.right, a.right) - std::max<long>(saved.left, a.left);
        const long oy = std::min<long>(saved.bottom, a.bottom) - std::max<long>(saved.top, a.top);
        if (ox >= std::min<long>(min_visible, w) && oy >= std::min<long>(min_visible, h)) return saved;
    }
    const RECT &a = work_areas.front();
    const long aw = static_cast<long>(a.right) - a.left, ah = static_cast<long>(a.bottom) - a.top;
    if (aw <= 0 || ah <= 0) return fallback;
    const long nw = std::min(w, aw), nh = std::min(h, ah);
    const long x = std::clamp<long>(saved.left, a.left, a.right - nw);
    const long y = std::clamp<long>(saved.top, a.top, a.bottom - nh);
    return RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + nw), static_cast<LONG>(y + nh)};
}

std::string status_text(int problems, int unresolved, const SYSTEMTIME &t) {
    char buf[160];
    if (problems <= 0)
        std::snprintf(buf, sizeof buf, "No problems found.   Analysed at %02u:%02u:%02u", t.wHour, t.wMinute,
                      t.wSecond);
    else
        std::snprintf(buf, sizeof buf, "%d problem%s, %d unresolved.   Analysed at %02u:%02u:%02u", problems,
                      problems == 1 ? "" : "s", unresolved, t.wHour, t.wMinute, t.wSecond);
    return buf;
}

} // namespace zcdoctor
