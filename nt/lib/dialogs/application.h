// The application object a page owns: constructed with no name and bound to
// the module instance of the dialog classes.
#pragma once
#include <windows.h>
#include <string>

namespace vz::dlg {

class Application {
public:
    explicit Application(const char *name = nullptr);
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    // Binds the object to the module instance (module_instance()).
    void bind_to_module() noexcept;
    HINSTANCE instance() const noexcept { return instance_; }
    const std::string &name() const noexcept { return name_; }

private:
    std::string name_;
    HINSTANCE instance_ = nullptr;
};

} // namespace vz::dlg
