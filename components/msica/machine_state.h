// What the steps read of the machine and put back: product values and the
// product key's access list as text (for an undo in another process), the
// service manager's view of a service, the doctor's class keys, names the
// security system resolves, and a tree's removal that never goes through a
// link.
#pragma once
#include <windows.h>
#include <string>

namespace zcmsica {

std::string error_text(DWORD code);          // "text (error N)"
std::string answer(DWORD code);              // "0 (success)" or error_text
void wipe_text(std::string *secret) noexcept;

bool resolves(const std::string &name);
bool exists(const std::string &path);
bool is_dir(const std::string &path);
// The name of the first entry matching pattern ("" when none).
std::string find_first(const std::string &pattern);
// Removes the tree at path, which must lie below target, never through a
// link: the number of entries left.
int remove_below(const std::string &path, const std::string &target);

// The product root below HKEY_LOCAL_MACHINE (the library's view).
std::string product_path();
bool product_key_exists();
// A value of the product root as text: "-" when absent, else
// "TYPE:HEX"; and putting such a text back (absent: deleted).
std::string saved_product_value(const char *name);
DWORD restore_product_value(const char *name, const std::string &saved);
// The product key's access list as hex text, and putting it back.
std::string product_key_dacl();
DWORD restore_product_key_dacl(const std::string &hex);
// Removes the vendor's keys above the product key while they are empty.
void remove_empty_vendor_keys();

// The command line the service manager keeps for a service: false when
// the service does not exist or cannot be read.
bool service_image(const char *name, std::string *image);
// A service runs this target's program (or, for a driver, the table's
// driver path).
bool service_is_ours(const std::string &image, const std::string &target, const char *program, bool driver);
DWORD start_service(const char *name);
// The file a driver row's "\SystemRoot\..." path names, in the system's
// own view.
std::string driver_file(const char *image);

// The doctor's class keys present now, as a comma-separated list of
// "CLSID", "ZCDoctor", "ZCDoctor7.1.1.2".
std::string doctor_keys_present();
// Removes the doctor's registration when its server is server (or it has
// none); the keys named in had stay. The line that says what was done.
std::string remove_doctor_registration(const std::string &server, const std::string &had);

} // namespace zcmsica
