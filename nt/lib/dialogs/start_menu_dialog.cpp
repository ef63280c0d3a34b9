#include "dialogs/start_menu_dialog.h"
#include <new>

namespace vz::dlg {

CheckListBox *StartMenuDialog::first_list() const noexcept {
    return hwnd() ? Window::find_as<CheckListBox>(GetDlgItem(hwnd(), first_id_)) : nullptr;
}

CheckListBox *StartMenuDialog::second_list() const noexcept {
    return hwnd() ? Window::find_as<CheckListBox>(GetDlgItem(hwnd(), second_id_)) : nullptr;
}

bool StartMenuDialog::init(HWND dialog) {
    if (!handle_alive(handle_)) return false;
    HWND l1 = GetDlgItem(dialog, first_id_);
    HWND l2 = GetDlgItem(dialog, second_id_);
    if (!l1 || !l2) return false;
    auto *b1 = new (std::nothrow) CheckListBox;
    auto *b2 = new (std::nothrow) CheckListBox;
    if (!b1 || !b2 || !attach(dialog)) {
        delete b1;
        delete b2;
        return false;
    }
    if (!b1->attach_list(l1)) {
        delete b1;
        delete b2;
        detach();
        return false;
    }
    if (!b2->attach_list(l2)) {
        delete b2;
        b1->detach();
        delete b1;
        detach();
        return false;
    }
    StartMenuItems &items = handle_->items;
    for (const StartMenuItem *i = items.first(false); i; i = items.next()) {
        CheckListBox *box = i->in_second_list() ? b2 : b1;
        int index = box->add_string(i->label.c_str());
        if (index < 0) continue;
        if (items.is_ds_component(i->component)) {
            box->enable(index, false);
            box->set_check(index, 0);
        } else {
            box->set_check(index, i->selected ? 1 : 0);
        }
    }
    return true;
}

void StartMenuDialog::update_data() {
    if (!handle_alive(handle_)) return;
    StartMenuItems &items = handle_->items;
    struct Pass {
        CheckListBox *box;
        bool second_only;
    } passes[] = {{first_list(), false}, {second_list(), true}};
    for (const Pass &p : passes) {
        if (!p.box) continue;
        int n = p.box->count();
        for (int i = 0; i < n; ++i)
            if (StartMenuItem *item = items.find_label(p.box->text(i), p.second_only))
                item->selected = p.box->check(i) == 1 ? 1 : 0;
    }
}

bool StartMenuDialog::on_command(UINT id, UINT, HWND) {
    return id == IDCANCEL;              // the page never cancels the installer
}

} // namespace vz::dlg
