#include "dialogs/select_components_dialog.h"
#include <new>
#include "dialogs/component_store.h"

namespace vz::dlg {

bool SelectComponentsDialog::init(HWND dialog) {
    HWND list = GetDlgItem(dialog, list_id_);
    if (!list) return false;
    auto *box = new (std::nothrow) MyCheckListBox;
    if (!box) return false;
    if (!attach(dialog)) {
        delete box;
        return false;
    }
    if (!box->attach_list(list)) {
        delete box;
        detach();
        return false;
    }
    CatalogueLock hold;
    for (ComponentRecord *r : process_catalogue().list_walk()) {
        r->shown_checked = r->selected;
        int index = box->add_string(r->name.c_str());
        if (index >= 0) box->set_check(index, r->selected ? 1 : 0);
    }
    return true;
}

MyCheckListBox *SelectComponentsDialog::list() const noexcept {
    return hwnd() ? Window::find_as<MyCheckListBox>(GetDlgItem(hwnd(), list_id_)) : nullptr;
}

void SelectComponentsDialog::update_data() {
    MyCheckListBox *box = list();
    if (!box) return;
    CatalogueLock hold;
    int n = box->count();
    for (int i = 0; i < n; ++i) {
        std::string name = box->text(i);
        if (ComponentRecord *r = process_catalogue().find(name.c_str()))
            r->selected = box->check(i) == 1 ? 1 : 0;
    }
}

bool SelectComponentsDialog::on_command(UINT id, UINT code, HWND control) {
    HWND list = GetDlgItem(hwnd(), list_id_);
    if (list && control == list) {
        if (code == kCheckChanged) {
            // The installer hears of a toggled box as one selection change.
            PostMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(list_id_, LBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(list));
            return true;
        }
        if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
            MyCheckListBox *box = Window::find_as<MyCheckListBox>(list);
            if (!box) return true;
            int sel = box->cur_sel();
            if (sel < 0) return true;
            bool checked = box->check(sel) == 1;
            std::string name = box->text(sel);
            {
                CatalogueLock hold;
                ComponentRecord *r = process_catalogue().find(name.c_str());
                if (!r || checked == (r->shown_checked != 0)) return true;
                r->shown_checked = r->shown_checked ? 0 : 1;
            }
            route_command(id, LBN_SELCHANGE, control);
            return true;
        }
        return true;                    // every other list notification stays here
    }
    if (id == IDCANCEL) {
        if (code == 0) route_command(static_cast<UINT>(cancel_id_), 0, control);
        return true;
    }
    return false;
}

} // namespace vz::dlg
