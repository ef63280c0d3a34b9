// Protection of the key that holds the registry password ("\Security"
// below the product root in the machine hive).
#pragma once
#include <windows.h>

namespace vz {

// Applied to the open "\Security" key (opened with WRITE_DAC) each time
// the password is written, before the text is stored. Returns 0, or the error
// that kept the list from being set (also traced); the password is then not
// written.
LONG protect_password_key(HKEY security_key) noexcept;

} // namespace vz
