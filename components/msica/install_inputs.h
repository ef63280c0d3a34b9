// The install's inputs as the package's public properties give them,
// checked before anything changes. Pure logic.
#pragma once
#include <string>
#include "action_data.h"

namespace zcmsica {

inline constexpr char kProductVersion[] = "7.1.1.2";

struct InstallInputs {
    std::string target;               // a full path to a folder, no trailing separator
    std::string group = "zelcor";
    std::string fallback_group = "BUILTIN\\Administrators";
    std::string account;              // DOMAIN\user (.\user for this machine)
    bool services = true;
    std::string shortcuts = "all";
};

// The shortcuts' labels, as ZCSHORTCUTS names them.
inline const char *const kShortcutLabels[] = {"Zelcor Admin", "Configuration Doctor", "Sample Data"};

// From the properties (data names: target, group, fallback_group, account,
// logon_user, services, shortcuts): false with *why naming the property
// that is wrong. An empty account is the user running the install.
bool inputs_from(const ActionData &props, InstallInputs *in, std::string *why);

} // namespace zcmsica
