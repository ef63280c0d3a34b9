// What the steps and the installers share: owners of what they open, the
// product's service table, and small helpers over the platform.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <string>
#include <vector>
#include "steps.h"
#include "varuzav.h"

namespace zcsteps {

// Owners of what the steps open: closed on every path.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() { if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};
struct FindHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~FindHandle() { if (h != INVALID_HANDLE_VALUE) FindClose(h); }
};
struct ProductKey {       // opened through the library (ntregy_get_handle)
    HKEY k = nullptr;
    ~ProductKey() { if (k) ntregy_close_key(k); }
};
struct Key {
    HKEY k = nullptr;
    ~Key() { if (k) RegCloseKey(k); }
};
struct Library {
    HMODULE m = nullptr;
    ~Library() { if (m) FreeLibrary(m); }
};
struct Service {
    SC_HANDLE h = nullptr;
    ~Service() { if (h) CloseServiceHandle(h); }
};
template <typename T>
struct Com {
    T *p = nullptr;
    ~Com() { if (p) p->Release(); }
};

inline constexpr char kVersion[] = "7.1.1.2";
inline constexpr char kDoctorClsid[] = "CLSID\\{BA524F30-1D6B-11D0-AF8E-00A0244542F6}";

// The product's services: rows of the library's service table, their
// names, and their programs (below the target) or driver files.
struct ServiceRow {
    int row;
    const char *name;
    const char *program;
    bool driver;
};
inline const ServiceRow kServiceRows[] = {
    {0, "Brkd", "bin\\brkd_server.exe", false},
    {1, "VoziRov", "bin\\vozirov.exe", false},
    {2, "Lyfs", "\\SystemRoot\\system32\\drivers\\lyfs40.sys", true},
    {3, "Lyfs", "\\SystemRoot\\system32\\drivers\\lyfs50.sys", true},
    {4, "zccredmgr", "bin\\zccredmgr.exe", false},
};
const ServiceRow *service_row(int row);
// The command line the service manager keeps for a service: false when it
// cannot be read, with *gone set when the service does not exist.
bool service_image(const char *name, std::string *image, bool *gone);
// The file a driver row's "\SystemRoot\..." path names, in the system's
// own view (not the 32-bit redirection).
std::string driver_file(const char *image);
// The SID of an account or group name, as text ("" when it does not resolve).
std::string lookup_sid(const std::string &name);
// The doctor's class keys, below HKEY_LOCAL_MACHINE (never a user's
// class keys).
inline constexpr char kMachineClasses[] = "Software\\Classes\\";
// The default text value of a class key below kMachineClasses ("" when the
// key or its value is absent).
std::string class_default(const std::string &sub);

// The product's entry in the machine's installed-programs list (32-bit
// view, like the product's keys); its InstallLocation ("" when the entry or
// the value is absent).
inline constexpr char kUninstallEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelcor";
std::string uninstall_entry_location(bool *present);

// A machine value of the product root as it was before, to put back.
struct SavedValue {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// ---- helpers ----------------------------------------------------------------

std::string answer(DWORD code);
// The start menu's programs folder of all users ("" when unknown).
std::string programs_folder();
// The per-user product key and the vendor keys above it, as far as they are
// empty; true when the product key is gone.
bool remove_user_product_key();
std::string product_path();
bool machine_key_exists(const std::string &path);
bool exists(const std::string &p);
bool is_dir(const std::string &p);
bool resolves(const std::string &name);
// Runs a command line (program null: the line's first word) and waits up to
// 60 s for its end. How it went in *how: kStarted (the answer is the exit
// code), kNotStarted (the start's error), kTimedOut (the process was ended;
// WAIT_TIMEOUT).
enum class Ran { Started, NotStarted, TimedOut };
DWORD run_and_wait(const char *program, const std::string &command, DWORD flags, const char *dir, Ran *how);
void split_name(const std::string &full, std::string *domain, std::string *name);
std::string size_text(DWORD low, LONG high);
bool platform_has_profile_directory();
SavedValue save_value(const std::string &name);
DWORD restore_value(const std::string &name, const SavedValue &v);

} // namespace zcsteps
