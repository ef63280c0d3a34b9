// The bridge between the custom actions and the install steps: each step
// runs from the data its scheduling action gave it, reports its lines, and
// has an undo that runs from the same data in another process.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include "action_data.h"

namespace zcmsica {

using LineSink = std::function<void(const std::string &name, const std::string &result)>;

// The deferred install steps, in the order the package runs them.
inline const char *const kInstallSteps[] = {"Registry", "Group", "Account", "Right",
                                            "Access", "Services", "Doctor", "Identity"};
// The uninstall's steps.
// RemoveUserKey runs as the installing user (impersonated): the per-user
// product key is that user's.
inline const char *const kUninstallSteps[] = {"RemoveServices", "RevertDoctor", "FlushShmem", "RemoveKeys",
                                              "RemoveUserKey"};
// The steps whose data holds the service account's password.
bool step_needs_password(const std::string &step);

// Runs one step (or its undo): 0, or the error with its text in *why.
DWORD run_step(const std::string &step, const ActionData &data, const LineSink &line, std::string *why);
DWORD undo_step(const std::string &step, const ActionData &data, const LineSink &line, std::string *why);

// The checks before any change: an administrator, no newer recorded
// version, a usable target; 0 or the error with *why.
DWORD check_launch(const ActionData &props, const LineSink &line, std::string *why);
// The password test with testsvc.exe (taken out of the package into a
// folder only the administrators can write): 0 when the install may go on.
DWORD test_password(const ActionData &props, const std::string &testsvc_dir, const LineSink &line,
                    std::string *why);

} // namespace zcmsica
