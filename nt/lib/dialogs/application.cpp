#include "dialogs/application.h"
#include "dialogs/module_state.h"

namespace vz::dlg {

Application::Application(const char *name) : name_(name ? name : "") {}

void Application::bind_to_module() noexcept { instance_ = module_instance(); }

} // namespace vz::dlg
