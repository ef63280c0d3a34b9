// The welcome and agreement pages' exports.
#include <new>
#include "varuzav.h"
#include "dialogs/bitmap256_static.h"
#include "dialogs/keep_page.h"
#include "dialogs/license_agreement_dialog.h"

extern "C" {

void *varuzav_welcome(HWND dialog, int control_id, const char *bitmap_path) {
    try {
        // Another thread's page is refused (null, with the reason as the
        // last error); a missing one only goes without a picture.
        if (::IsWindow(dialog) && !vz::dlg::Window::usable_here(dialog)) return nullptr;
        auto *picture = new (std::nothrow) vz::dlg::Bitmap256Static;
        if (!picture) return nullptr;
        if (!picture->show(dialog, control_id, bitmap_path)) {
            // No window to live with: the process's unshown object stands in.
            delete picture;
            return vz::dlg::unshown_welcome_picture();
        }
        return picture;
    } catch (...) {
        return nullptr;
    }
}

void *varuzav_init_license_agreement(HWND dialog, int control_id, const char *agreement_path) {
    return vz::dlg::keep_page(new (std::nothrow) vz::dlg::LicenseAgreementDialog,
                              [&](vz::dlg::LicenseAgreementDialog &page) {
                                  return page.init(dialog, control_id, agreement_path);
                              });
}

} // extern "C"
