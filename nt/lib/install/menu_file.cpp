// The file-open dialog through which the installer picks a menu file.
#include "varuzav.h"
#include "install/install.h"
#include "frame/trace.h"
#include <cstring>

namespace vz {

const char *filter_first_pattern(const char *filter) noexcept {
    if (!filter || !*filter) return nullptr;
    const char *pattern = filter + std::strlen(filter) + 1;
    return *pattern ? pattern : nullptr;
}

bool fill_menu_file_dialog(OPENFILENAMEA *ofn, HWND owner, const char *title,
                           const char *filter, int filter_index, char *file,
                           DWORD size) noexcept {
    if (!ofn || !file || size == 0) return false;
    file[size - 1] = 0;   // the initial name ends inside the buffer
    std::memset(ofn, 0, sizeof *ofn);
    ofn->lStructSize = sizeof *ofn;
    ofn->hwndOwner = owner;
    ofn->lpstrFilter = filter;
    ofn->nFilterIndex = static_cast<DWORD>(filter_index + 1);
    ofn->lpstrFile = file;
    ofn->nMaxFile = size;
    ofn->lpstrTitle = title;
    ofn->lpstrDefExt = filter_first_pattern(filter);
    ofn->Flags = kMenuFileFlags;
    return true;
}

} // namespace vz

extern "C" int varuzav_get_menu_rgy_file(HWND owner, const char *title, const char *filter,
                                         int filter_index, char *file, DWORD size) {
    OPENFILENAMEA ofn;
    if (!vz::fill_menu_file_dialog(&ofn, owner, title, filter, filter_index, file, size))
        return 0;
    if (::GetOpenFileNameA(&ofn)) return 1;
    DWORD err = ::CommDlgExtendedError();
    if (err != 0) VZ_TRACE_FAIL("GetOpenFileNameA", err);
    return 0;
}
