#include "dialogs/module_state.h"
#include "frame/module.h"
#include "w32/handles.h"

namespace vz::dlg {

const char kInstallAppName[] = "Zelcor Install";

namespace {
SRWLOCK g_name_lock = SRWLOCK_INIT;
std::string &name_storage() {
    static std::string name;
    return name;
}
} // namespace

std::string app_name() {
    SrwExclusive hold(g_name_lock);
    return name_storage();
}

void set_app_name(const char *name) {
    SrwExclusive hold(g_name_lock);
    name_storage() = name ? name : "";
}

HINSTANCE module_instance() noexcept {
    return vz::this_module();
}

} // namespace vz::dlg
