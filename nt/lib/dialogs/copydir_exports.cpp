// The copy page's exports.
#include <new>
#include "varuzav.h"
#include "dialogs/copy_progress_dialog.h"
#include "dialogs/keep_page.h"
#include "dialogs/out_text.h"

extern "C" {

void *varuzav_start_copydir_progress(HWND dialog, int placeholder_id, int file_text_id,
                                     int percent_text_id, const char *source,
                                     const char *destination, DWORD total) {
    return vz::dlg::keep_page(new (std::nothrow) vz::dlg::CopyProgressDialog(file_text_id, percent_text_id),
                              [&](vz::dlg::CopyProgressDialog &page) {
                                  return page.start(dialog, placeholder_id, source, destination, total);
                              });
}

void varuzav_get_copydir_error(HWND dialog, int *kind, char *path, DWORD *code) {
    try {
        auto *page = vz::dlg::Window::find_as<vz::dlg::CopyProgressDialog>(dialog);
        vz::dlg::CopyProgressDialog::Error e;
        if (page && page->error(&e)) {
            vz::dlg::put(kind, e.kind);
            vz::dlg::copy_out(path, MAX_PATH, e.path);
            vz::dlg::put(code, e.code);
            return;
        }
        vz::dlg::put(code, static_cast<DWORD>(0));
    } catch (...) {
        vz::dlg::put(code, static_cast<DWORD>(0));
    }
}

} // extern "C"
