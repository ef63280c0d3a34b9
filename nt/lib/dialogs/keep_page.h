// The exports' attach step: a new page object is handed back when its set-up
// succeeded, and deleted (nothing attached) when it did not.
#pragma once
#include <windows.h>

namespace vz::dlg {

template <typename Page, typename SetUp>
void *keep_page(Page *page, SetUp set_up) noexcept {
    if (!page) return nullptr;
    try {
        if (set_up(*page)) return page;
    } catch (...) {
    }
    // The caller learns why from the last error the set-up left.
    const DWORD why = GetLastError();
    delete page;
    SetLastError(why);
    return nullptr;
}

} // namespace vz::dlg
