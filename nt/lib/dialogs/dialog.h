// A dialog object attached to an installer's existing dialog window. Building
// one sets the module's current application name and binds its application
// object to the module instance. Commands a derived class does not handle go
// to the installer's own dialog procedure.
#pragma once
#include "dialogs/application.h"
#include "dialogs/module_state.h"
#include "dialogs/window.h"

namespace vz::dlg {

class Dialog : public Window {
public:
    explicit Dialog(const char *app_name = kInstallAppName);
    Application &application() noexcept { return app_; }

    // The control of this dialog with that ID, or null.
    HWND item(int id) const noexcept { return GetDlgItem(hwnd(), id); }

protected:
    // The command as the installer's dialog would get it: default handling
    // with the given id, code and control.
    LRESULT route_command(UINT id, UINT code, HWND control) noexcept;

private:
    Application app_;
};

} // namespace vz::dlg
