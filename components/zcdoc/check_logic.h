// The decisions of the component's checks over what the platform answered.
// Pure logic: no platform calls, so each is tested on its own.
#pragma once
#include <string>
#include <vector>

namespace zcdoc {

// The program file a service's command line (its ImagePath as the service
// manager stores it) starts, as a full path: a quoted program, or an
// unquoted one up to its ".exe" or ".sys" (or the first blank); the NT
// forms "\SystemRoot\...", "\??\..." and "%SystemRoot%" and a relative path
// are taken against system_root (the Windows directory). Empty when the
// line names no program.
std::string service_program_path(const std::string &command, const std::string &system_root);

// What the services check makes of a service: its configuration read
// (installed), the error of its program's file (0: present), its start type
// and its current state (the service manager's numbers).
enum class ServiceVerdict { Fine, NotInstalled, ProgramMissing, StoppedAutoStart };
ServiceVerdict service_verdict(bool installed, unsigned long program_error, unsigned long start_type,
                               unsigned long state);

// The recorded version ("ZelcorMajorVersion") against the installed
// library's file version: both compared as text, blanks around ignored.
enum class VersionVerdict { Agree, NotRecorded, Differs, LibraryUnknown };
VersionVerdict compare_recorded_version(const std::string &recorded, const std::string &installed);

// A service's account (as the service manager stores it) split into domain
// and user for the rights calls: "DOMAIN\user", ".\user" or "user@domain";
// false for the built-in accounts (LocalSystem, NT AUTHORITY\..., none),
// which need no logon right.
bool split_service_account(const std::string &start_name, std::string *domain, std::string *user);

// Whether the broker account lacks the logon-as-a-service right: a built-in
// account needs none, a running service shows that its account logged on,
// else the rights answer decides (1 held).
bool logon_right_missing(bool builtin_account, bool service_running, int held);

// One entry of an access list as the checks read it.
struct AceFacts {
    bool allow = true;
    bool inherit_only = false;
    bool to_children = false;   // inherited by subfolders and files alike
    std::string sid;            // SID text, "S-1-5-..."
    unsigned long mask = 0;
};
// The SIDs other than SYSTEM and the administrators that an access list
// lets read the registry password's key, or take the right to (its DACL or
// owner); a missing list (every caller has full access) answers "S-1-1-0".
std::vector<std::string> password_key_readers(bool has_dacl, const std::vector<AceFacts> &aces);

// What the identity tables check read of one table of the machine-wide
// area, under the area's lock.
struct TableFacts {
    bool found = false;         // a table of that name is in the area
    bool layout_ok = false;     // its capacity, key and data sizes and area are the expected ones
    bool consistent = true;     // no change was left half done
    bool structure_ok = true;   // its chains and free list hold every slot once
};
// Fine; not created yet (made on first use: no problem); a change cut short
// (the library empties such a table when it next takes its lock); damaged
// chains (a flush of the area's tables empties it); another layout under
// the name (nothing here can repair that).
enum class TableVerdict { Fine, NotCreated, CutShort, Damaged, OtherLayout };
TableVerdict table_verdict(const TableFacts &facts);

// What the folder access check read of one folder of the installation.
struct FolderFacts {
    bool exists = false;
    bool link = false;          // a link or junction in place of the folder
    bool dacls_kept = true;     // the platform keeps file access lists as written
    bool read_ok = false;       // its access list could be read
    bool has_dacl = true;       // false: no list at all (every caller has full access)
    std::vector<AceFacts> aces;
};
// The product group's full control on a folder and, by inheritance, on
// everything in it, as the install grants it; not kept: the platform keeps
// no access lists on files, so the grant cannot be seen.
enum class FolderVerdict { Granted, Missing, Absent, Link, NotKept, Unreadable };
FolderVerdict folder_access_verdict(const FolderFacts &facts, const std::string &group_sid);

} // namespace zcdoc
