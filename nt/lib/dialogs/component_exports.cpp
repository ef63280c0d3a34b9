// The component catalogue's exports: thin calls into the process-wide
// catalogue under its lock, and the attach of the selection page.
#include <new>
#include "varuzav.h"
#include "dialogs/component_store.h"
#include "dialogs/keep_page.h"
#include "dialogs/out_text.h"
#include "dialogs/select_components_dialog.h"

using vz::dlg::ArchiveOut;
using vz::dlg::CatalogueLock;
using vz::dlg::ComponentOut;
using vz::dlg::copy_out;
using vz::dlg::kMaxComponentName;
using vz::dlg::process_catalogue;
using vz::dlg::put;

namespace {

constexpr size_t kNameBuf = kMaxComponentName + 1;

void write_archive(const ArchiveOut &a, char *archive, int *flag, int *size) {
    copy_out(archive, kNameBuf, a.name);
    put(flag, a.flag);
    put(size, static_cast<int>(a.size));
}

void write_component(const ComponentOut &c, char *name, int *delta_set, char *archive,
                     int *flag, int *size, int *more, bool want_archives) {
    copy_out(name, kNameBuf, c.name);
    if (!want_archives) return;
    put(delta_set, c.delta_set);
    if (c.archive_fetched) write_archive(c.archive, archive, flag, size);
    put(more, c.more_archives);
}

vz::dlg::SelectComponentsDialog *page_of(HWND dialog) {
    return vz::dlg::Window::find_as<vz::dlg::SelectComponentsDialog>(dialog);
}

} // namespace

extern "C" {

void varuzav_comp_server_config(int on) {
    CatalogueLock hold;
    process_catalogue().set_server_config(on != 0);
}

void varuzav_comp_add_component(const char *name, const char *archives, int archive_flag_mask,
                                int server_only_mask, const char *sizes) {
    try {
        CatalogueLock hold;
        process_catalogue().add(name, archives, archive_flag_mask, server_only_mask, sizes);
    } catch (...) {
    }
}

void varuzav_comp_select(const char *name, int selected) {
    CatalogueLock hold;
    process_catalogue().select(name, selected);
}

int varuzav_comp_is_selected(const char *name) {
    CatalogueLock hold;
    return process_catalogue().is_selected(name);
}

void varuzav_comp_select_current(int selected) {
    CatalogueLock hold;
    process_catalogue().select_current(selected);
}

int varuzav_comp_first_component(int selected_only, int want_archives, int include_all, char *name,
                                 int *delta_set, char *archive, int *archive_flag,
                                 int *archive_size, int *more_archives) {
    try {
        CatalogueLock hold;
        ComponentOut c;
        if (!process_catalogue().first_component(selected_only != 0, want_archives != 0,
                                                 include_all != 0, &c))
            return 0;
        write_component(c, name, delta_set, archive, archive_flag, archive_size, more_archives,
                        want_archives != 0);
        return 1;
    } catch (...) {
        return 0;
    }
}

int varuzav_comp_next_component(char *name, int *delta_set, char *archive, int *archive_flag,
                                int *archive_size, int *more_archives) {
    try {
        CatalogueLock hold;
        ComponentOut c;
        if (!process_catalogue().next_component(&c)) return 0;
        write_component(c, name, delta_set, archive, archive_flag, archive_size, more_archives,
                        process_catalogue().wants_archives());
        return 1;
    } catch (...) {
        return 0;
    }
}

int varuzav_comp_next_archive(char *archive, int *archive_flag, int *archive_size) {
    try {
        CatalogueLock hold;
        ArchiveOut a;
        int more = 0;
        if (process_catalogue().next_archive(&a, &more)) write_archive(a, archive, archive_flag, archive_size);
        return more;
    } catch (...) {
        return 0;
    }
}

int varuzav_comp_archive_size(void) {
    CatalogueLock hold;
    return process_catalogue().archive_size();
}

int varuzav_comp_size_delta(int delta) {
    CatalogueLock hold;
    return process_catalogue().size_delta(delta);
}

void varuzav_comp_reset_deltas(void) {
    CatalogueLock hold;
    process_catalogue().reset_deltas();
}

void *varuzav_comp_init_dialog(HWND dialog, int list_id, int cancel_id) {
    return vz::dlg::keep_page(new (std::nothrow) vz::dlg::SelectComponentsDialog(list_id, cancel_id),
                              [&](vz::dlg::SelectComponentsDialog &page) { return page.init(dialog); });
}

void varuzav_comp_update_data(HWND dialog) {
    try {
        if (auto *page = page_of(dialog)) page->update_data();
    } catch (...) {
    }
}

void varuzav_comp_current_component(HWND dialog, char *name, int *delta_set, int *checked,
                                    char *archive, int *archive_flag, int *archive_size,
                                    int *more_archives) {
    try {
        auto *page = page_of(dialog);
        vz::dlg::MyCheckListBox *box = page ? page->list() : nullptr;
        int sel = box ? box->cur_sel() : -1;
        CatalogueLock hold;
        if (sel < 0) {
            copy_out(name, kNameBuf, std::string());
            put(checked, 0);
            process_catalogue().make_current(nullptr);
            return;
        }
        std::string text = box->text(sel);
        copy_out(name, kNameBuf, text);
        put(checked, box->check(sel) == 1 ? 1 : 0);
        vz::dlg::ComponentRecord *r = process_catalogue().find(text.c_str());
        process_catalogue().make_current(r);
        if (!r) return;
        put(delta_set, r->delta_set);
        ArchiveOut a;
        int more = 0;
        if (process_catalogue().next_archive(&a, &more)) write_archive(a, archive, archive_flag, archive_size);
        put(more_archives, more);
    } catch (...) {
    }
}

} // extern "C"
