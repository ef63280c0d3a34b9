// Protection of the key that holds the registry password ("\Security"
// below the product root in the machine hive).
#pragma once
#include <windows.h>

namespace vz {

// Applied to the open "\Security" key (opened for writing) each time the
// password is written. Never fails the write: problems are traced.
void protect_password_key(HKEY security_key) noexcept;

} // namespace vz
