// What the custom actions read of the machine beside the library's steps:
// the service manager's view of a service (a major upgrade only stops the
// earlier version's services), and the installing user's product key.
#pragma once
#include <windows.h>
#include <string>

namespace zcmsica {

// The command line the service manager keeps for a service: false when
// the service does not exist or cannot be read.
bool service_image(const char *name, std::string *image);
// A service runs this target's program.
bool service_is_ours(const std::string &image, const std::string &target, const char *program, bool driver);
// Stops the table's service of that row and waits for it (30 s at most): 0
// or the error.
DWORD stop_service(int row);

// The running user's product key with the settings below it, and the
// vendor's keys above it while they are empty: the line that says so.
std::string remove_user_product_key();

} // namespace zcmsica
