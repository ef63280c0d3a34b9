// A hive on this machine or, when a machine name is given, the same
// predefined hive connected on that machine (closed with the object).
#pragma once
#include "w32/handles.h"
#include <string>
#include <vector>

namespace vz {

// ---- The registry view of the product's keys -------------------------------
// The product keeps its machine-wide keys below HKEY_LOCAL_MACHINE\Software
// (the product root and everything under it) in the 32-bit registry view, on
// this machine and on any other: the product's 32-bit programs, its peers and
// every installation read them there, and a 64-bit caller must see the same
// configuration. Every open, create and delete of the registry unit takes
// its view from registry_view; keys anywhere else (the services' keys, the
// current user hive) stay in the caller's own view.

// KEY_WOW64_32KEY when the path, below the hive, leads into the machine
// hive's Software key (the hive is HKEY_LOCAL_MACHINE or a machine hive
// connected through MachineHive or ntregy_connect_remote); 0 otherwise.
REGSAM registry_view(HKEY hive, const char *path) noexcept;

// A connected machine hive (another machine's HKEY_LOCAL_MACHINE) is known
// to registry_view from the connection until it is closed. note_ fails (8)
// only when out of memory; the connection is then not to be used.
LONG note_machine_hive(HKEY connected) noexcept;
void forget_machine_hive(HKEY connected) noexcept;

// Open, create and delete a key at a path below a hive or key (leading
// backslashes skipped) in the view registry_view gives for it. An access
// mask that already names a view (KEY_WOW64_32KEY or KEY_WOW64_64KEY) is
// the caller's choice and is kept as it is.
LONG open_key(HKEY hive, const char *path, REGSAM access, Key *out) noexcept;
LONG create_key(HKEY hive, const char *path, REGSAM access, Key *out) noexcept;
// The same one component at a time, with the view of the whole path given.
LONG open_subkey(HKEY parent, const char *name, REGSAM access, REGSAM view, Key *out) noexcept;
LONG create_subkey(HKEY parent, const char *name, REGSAM access, REGSAM view, Key *out) noexcept;
LONG delete_subkey(HKEY parent, const char *name, REGSAM view) noexcept;

class MachineHive {
public:
    MachineHive() = default;
    ~MachineHive();
    MachineHive(const MachineHive &) = delete;
    MachineHive &operator=(const MachineHive &) = delete;
    // 0, or the connection error (the hive is then unusable).
    LONG open(const char *machine, HKEY hive) noexcept;
    HKEY get() const noexcept { return hive_; }
private:
    void close() noexcept;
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
