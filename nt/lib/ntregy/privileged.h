// The per-machine privilege switches: values under the product root named
// after a stem and the string hash of the computer's NetBIOS name, so that
// a copy of the registry on another machine does not carry them over.
#pragma once
#include <windows.h>
#include <cstddef>

namespace vz {

// "STEM_N" with N the string hash of the computer name as a signed decimal
// into buf; false when it does not fit (the name must stay below size
// characters). Pure logic.
bool privilege_value_name(const char *stem, const char *computer, char *buf, size_t size) noexcept;

// Decides one switch now (not kept): 0 when the computer name cannot be had
// or the name not formed; missing_default when the value cannot be read;
// otherwise 1 for a non-zero number and 0 for zero.
int decide_privilege_switch(const char *stem, int missing_default) noexcept;

} // namespace vz
