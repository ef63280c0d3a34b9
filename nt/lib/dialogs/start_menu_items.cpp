#include "dialogs/start_menu_items.h"
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <set>
#include "w32/handles.h"

namespace vz::dlg {

namespace {
bool too_long(const char *s) noexcept { return s && std::strlen(s) > kMaxStartMenuText; }
} // namespace

bool StartMenuItems::add(const char *label, const char *detail, int selected, int kind,
                         const char *component) {
    if (!label || too_long(label) || too_long(detail) || too_long(component)) return false;
    auto item = std::make_unique<StartMenuItem>();
    item->label = label;
    item->detail = detail ? detail : "";
    item->selected = selected;
    item->item_kind = kind;
    item->component = component;
    items_.push_back(std::move(item));
    return true;
}

void StartMenuItems::add_ds_component(const char *name) {
    if (!name) return;
    ds_components_.insert(ds_components_.begin(), std::string(name));
}

bool StartMenuItems::is_ds_component(const char *name) const noexcept {
    if (!name || !*name) return false;
    for (const std::string &c : ds_components_)
        if (c == name) return true;
    return false;
}

const StartMenuItem *StartMenuItems::first(bool selected_only) noexcept {
    cursor_ = 0;
    selected_only_ = selected_only;
    return next();
}

const StartMenuItem *StartMenuItems::next() noexcept {
    while (cursor_ < items_.size() && selected_only_ && items_[cursor_]->selected == 0) ++cursor_;
    if (cursor_ >= items_.size()) {
        current_ = nullptr;
        return nullptr;
    }
    current_ = items_[cursor_++].get();
    return current_;
}

void StartMenuItems::current_selected(int selected) noexcept {
    if (current_) current_->selected = selected;
}

StartMenuItem *StartMenuItems::find_label(const std::string &label, bool second_only) noexcept {
    for (auto &i : items_)
        if ((!second_only || i->in_second_list()) && i->label == label) return i.get();
    return nullptr;
}

namespace {
SRWLOCK g_handles_lock = SRWLOCK_INIT;
std::set<const start_menu_handle *> &handles() {
    static std::set<const start_menu_handle *> s;
    return s;
}
} // namespace

void register_handle(start_menu_handle *h) {
    SrwExclusive hold(g_handles_lock);
    handles().insert(h);
}

void unregister_handle(start_menu_handle *h) noexcept {
    SrwExclusive hold(g_handles_lock);
    handles().erase(h);
}

bool handle_alive(const start_menu_handle *h) noexcept {
    SrwExclusive hold(g_handles_lock);
    return h && handles().count(h) != 0;
}

} // namespace vz::dlg
