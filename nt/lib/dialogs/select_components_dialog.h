// The component selection page: attached to the installer's dialog, with the
// component list in its list box.
#pragma once
#include "dialogs/dialog.h"
#include "dialogs/my_check_list_box.h"

namespace vz::dlg {

class SelectComponentsDialog : public Dialog {
public:
    SelectComponentsDialog(int list_id, int cancel_id) : list_id_(list_id), cancel_id_(cancel_id) {}
    // Attaches to the dialog and its list and fills the list from the
    // catalogue. False (nothing attached) when the dialog or list is missing.
    bool init(HWND dialog);
    // The list's object while the list window exists, else null.
    MyCheckListBox *list() const noexcept;
    int cancel_id() const noexcept { return cancel_id_; }

    // Every entry's check into its record's selected.
    void update_data();

protected:
    bool on_command(UINT id, UINT code, HWND control) override;

private:
    int list_id_;
    int cancel_id_;
};

} // namespace vz::dlg
