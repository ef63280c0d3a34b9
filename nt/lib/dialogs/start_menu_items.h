// The start-menu items of one handle: the item list, the components that
// will not be installed, and the item iteration. Pure logic.
#pragma once
#include <memory>
#include <string>
#include <vector>

struct start_menu_handle;

namespace vz::dlg {

// Longest label, detail or component text; callers' buffers hold it plus the
// terminator.
constexpr size_t kMaxStartMenuText = 259;

struct StartMenuItem {
    std::string label;
    std::string detail;
    int selected = 0;
    int item_kind = 0;
    const char *component = nullptr;    // the caller's text, not copied
    bool in_second_list() const noexcept { return item_kind > 0; }
};

class StartMenuItems {
public:
    // Refuses (false) a null label or a text over kMaxStartMenuText.
    bool add(const char *label, const char *detail, int selected, int kind, const char *component);
    void add_ds_component(const char *name);
    void reset_ds_components() noexcept { ds_components_.clear(); }
    // Whether the component is one that will not be installed.
    bool is_ds_component(const char *name) const noexcept;

    // The iteration; null when no item is left.
    const StartMenuItem *first(bool selected_only) noexcept;
    const StartMenuItem *next() noexcept;
    void current_selected(int selected) noexcept;

    // The first item with that label (second_only: among second-list items).
    StartMenuItem *find_label(const std::string &label, bool second_only) noexcept;
    size_t size() const noexcept { return items_.size(); }

private:
    std::vector<std::unique_ptr<StartMenuItem>> items_;
    std::vector<std::string> ds_components_;    // newest first
    size_t cursor_ = 0;
    StartMenuItem *current_ = nullptr;
    bool selected_only_ = false;
};

} // namespace vz::dlg

// The exported handle.
struct start_menu_handle {
    vz::dlg::StartMenuItems items;
};

namespace vz::dlg {
// Live handles: a page refuses a handle that was destroyed meanwhile.
void register_handle(start_menu_handle *h);
void unregister_handle(start_menu_handle *h) noexcept;
bool handle_alive(const start_menu_handle *h) noexcept;
} // namespace vz::dlg
