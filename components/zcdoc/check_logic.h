// The decisions of the component's checks over what the platform answered.
// Pure logic: no platform calls, so each is tested on its own.
#pragma once
#include <string>

namespace zcdoc {

// The program file a service's command line (its ImagePath as the service
// manager stores it) starts, as a full path: a quoted program, or an
// unquoted one up to its ".exe" or ".sys" (or the first blank); the NT
// forms "\SystemRoot\...", "\??\..." and "%SystemRoot%" and a relative path
// are taken against system_root (the Windows directory). Empty when the
// line names no program.
std::string service_program_path(const std::string &command, const std::string &system_root);

} // namespace zcdoc
