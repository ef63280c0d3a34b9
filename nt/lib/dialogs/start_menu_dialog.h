// The start-menu page: attached to the installer's dialog, with the items in
// two check-list boxes; items of components that will not be installed are
// disabled.
#pragma once
#include "dialogs/check_list_box.h"
#include "dialogs/dialog.h"
#include "dialogs/start_menu_items.h"

namespace vz::dlg {

class StartMenuDialog : public Dialog {
public:
    StartMenuDialog(start_menu_handle *handle, int first_list_id, int second_list_id)
        : handle_(handle), first_id_(first_list_id), second_id_(second_list_id) {}
    // Attaches to the dialog and both lists and fills them; false (nothing
    // attached) when a list is missing.
    bool init(HWND dialog);
    // Both lists' checks into the items (nothing once the handle is gone).
    void update_data();
    CheckListBox *first_list() const noexcept;
    CheckListBox *second_list() const noexcept;

protected:
    bool on_command(UINT id, UINT code, HWND control) override;

private:
    start_menu_handle *handle_;
    int first_id_;
    int second_id_;
};

} // namespace vz::dlg
