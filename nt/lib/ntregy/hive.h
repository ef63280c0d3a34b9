// A hive on this machine or, when a machine name is given, the same
// predefined hive connected on that machine (closed with the object).
#pragma once
#include "w32/handles.h"
#include <string>
#include <vector>

namespace vz {

class MachineHive {
public:
    MachineHive() = default;
    MachineHive(const MachineHive &) = delete;
    MachineHive &operator=(const MachineHive &) = delete;
    // 0, or the connection error (the hive is then unusable).
    LONG open(const char *machine, HKEY hive) noexcept;
    HKEY get() const noexcept { return hive_; }
private:
    Key remote_;
    HKEY hive_ = nullptr;
};

// Reads a value of any length from an open key: 0 with its type and bytes,
// or the registry error (8 when out of memory).
LONG read_value_bytes(HKEY key, const char *name, DWORD *type, std::vector<BYTE> *out) noexcept;
// Reads a value of any length at a path (leading backslashes skipped).
LONG read_value_bytes(HKEY hive, const char *path, const char *name, DWORD *type,
                      std::vector<BYTE> *out) noexcept;
// The text of a value's bytes: up to the first zero, or all of them.
std::string bytes_to_text(const std::vector<BYTE> &bytes);

// Reads a value at a path into a caller's buffer of size bytes (no buffer:
// only checks that the key opens). With room left, a multi-string is given
// its closing terminator and, when terminate_text, a string stored without
// its terminator is given one.
LONG read_value_into(HKEY hive, const char *path, const char *name, BYTE *buffer, DWORD size,
                     bool terminate_text) noexcept;

} // namespace vz
