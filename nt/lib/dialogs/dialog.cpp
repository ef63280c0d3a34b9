#include "dialogs/dialog.h"

namespace vz::dlg {

Dialog::Dialog(const char *app_name) {
    set_app_name(app_name);
    app_.bind_to_module();
}

LRESULT Dialog::route_command(UINT id, UINT code, HWND control) noexcept {
    return default_proc(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

} // namespace vz::dlg
