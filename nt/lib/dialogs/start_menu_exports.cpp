// The start-menu exports: the caller's handle and the attach of the page.
#include <new>
#include "varuzav.h"
#include "dialogs/keep_page.h"
#include "dialogs/out_text.h"
#include "dialogs/start_menu_dialog.h"

using vz::dlg::copy_out;
using vz::dlg::kMaxStartMenuText;
using vz::dlg::put;
using vz::dlg::StartMenuItem;

namespace {

constexpr size_t kTextBuf = kMaxStartMenuText + 1;

int write_item(const StartMenuItem *i, char *label, char *detail, int *selected, int *kind,
               char *component) {
    if (!i) return 0;
    copy_out(label, kTextBuf, i->label);
    copy_out(detail, kTextBuf, i->detail);
    put(selected, i->selected);
    put(kind, i->item_kind);
    copy_out(component, kTextBuf, i->component ? std::string(i->component) : std::string());
    return 1;
}

bool usable(start_menu_handle *h) { return vz::dlg::handle_alive(h); }

} // namespace

extern "C" {

start_menu_handle *varuzav_sma_create_handle(start_menu_handle **handle_out) {
    start_menu_handle *h = nullptr;
    try {
        h = new (std::nothrow) start_menu_handle;
        if (h) vz::dlg::register_handle(h);
    } catch (...) {
        delete h;
        h = nullptr;
    }
    put(handle_out, h);
    return h;
}

void varuzav_sma_destroy_handle(start_menu_handle *handle) {
    if (!usable(handle)) return;
    vz::dlg::unregister_handle(handle);
    delete handle;
}

void varuzav_sma_add_item(start_menu_handle *handle, const char *label, const char *detail,
                          int selected, int kind, const char *component) {
    if (!usable(handle)) return;
    try {
        handle->items.add(label, detail, selected, kind, component);
    } catch (...) {
    }
}

void varuzav_sma_add_ds_component(start_menu_handle *handle, const char *name) {
    if (!usable(handle)) return;
    try {
        handle->items.add_ds_component(name);
    } catch (...) {
    }
}

void varuzav_sma_reset_ds_components(start_menu_handle *handle) {
    if (usable(handle)) handle->items.reset_ds_components();
}

int varuzav_sma_first_item(start_menu_handle *handle, char *label, char *detail, int *selected,
                           int *kind, char *component) {
    if (!usable(handle)) return 0;
    return write_item(handle->items.first(false), label, detail, selected, kind, component);
}

int varuzav_sma_next_item(start_menu_handle *handle, char *label, char *detail, int *selected,
                          int *kind, char *component) {
    if (!usable(handle)) return 0;
    return write_item(handle->items.next(), label, detail, selected, kind, component);
}

int varuzav_sma_first_selected_item(start_menu_handle *handle, char *label) {
    if (!usable(handle)) return 0;
    return write_item(handle->items.first(true), label, nullptr, nullptr, nullptr, nullptr);
}

int varuzav_sma_next_selected_item(start_menu_handle *handle, char *label) {
    if (!usable(handle)) return 0;
    return write_item(handle->items.next(), label, nullptr, nullptr, nullptr, nullptr);
}

void varuzav_sma_current_selected(start_menu_handle *handle, int selected) {
    if (usable(handle)) handle->items.current_selected(selected);
}

void *varuzav_sma_init_dialog(HWND dialog, start_menu_handle *handle, int first_list_id,
                              int second_list_id, int) {
    return vz::dlg::keep_page(new (std::nothrow) vz::dlg::StartMenuDialog(handle, first_list_id, second_list_id),
                              [&](vz::dlg::StartMenuDialog &page) { return page.init(dialog); });
}

void varuzav_sma_update_data(HWND dialog) {
    try {
        if (auto *page = vz::dlg::Window::find_as<vz::dlg::StartMenuDialog>(dialog)) page->update_data();
    } catch (...) {
    }
}

} // extern "C"
