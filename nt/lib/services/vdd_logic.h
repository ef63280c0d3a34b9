// Editing the virtual device driver list (a multi-string of DLL names).
// Pure logic: the name comparison is passed in.
#pragma once
#include <cstddef>
#include <string>

namespace vz {

using NameEqual = bool (*)(const char *a, const char *b);

// The list is the len bytes read from the value (entries up to the first
// empty one count). Each returns true with the new value's bytes in *out
// when the list changes, false when it stays as it is.
// Adds name after the last entry unless an entry equals it.
bool vdd_list_add(const char *data, size_t len, const char *name, NameEqual equal,
                  std::string *out);
// Removes the last entry equal to name.
bool vdd_list_remove(const char *data, size_t len, const char *name, NameEqual equal,
                     std::string *out);

} // namespace vz
