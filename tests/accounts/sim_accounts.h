// A simulated account database on top of the identity tests' simulated
// domain: users, global groups and local groups created and deleted through
// the network-management calls (this machine and the domain's primary
// controller), local-group member lists returned in batches, the LSA account
// rights, and universal names of mapped drives. Everything it creates lives
// in the sim::Directory's account list, so lookups find it.
#pragma once
#include <windows.h>
#include <map>
#include <string>
#include <vector>
#include "../ntutilx/sim_directory.h"

namespace simacct {

struct Db {
    // Local groups' members (group name in upper case -> member SIDs).
    std::map<std::wstring, std::vector<sim::Sid>> members;
    // NetLocalGroupGetMembers answers NERR_BufTooSmall below this request.
    DWORD members_min_request = 0;
    std::vector<DWORD> member_requests;      // preferred sizes asked for

    // Account rights by SID text.
    std::map<std::string, std::vector<std::wstring>> rights;
    NTSTATUS open_rights_status = 0;         // LsaOpenPolicy with a rights access
    NTSTATUS add_rights_status = 0;
    NTSTATUS remove_rights_status = 0;
    NTSTATUS enumerate_rights_status = 0;    // answers instead of the list
    std::vector<ACCESS_MASK> policy_access;  // rights opens

    // The last records NetUserAdd, NetGroupAdd and NetLocalGroupAdd saw.
    struct UserRecord {
        std::wstring name, password, comment, full_name, logon_server, home_dir, script_path;
        DWORD priv = 0, flags = 0, acct_expires = 0, max_storage = 0, country = 0, code_page = 0;
    } last_user;
    std::wstring last_group_comment;
    DWORD user_add_error = 0;                // answers NetUserAdd when nonzero

    // Mapped drives: "Z:" -> "\\server\share".
    std::map<std::string, std::string> drives;

    std::vector<std::string> log;            // one line per call
    size_t count(const std::string &prefix) const;
};

// Installs the database over the directory in use for the life of the object.
class Install {
public:
    Install(sim::Directory &dir, Db &db);
    ~Install();
    Install(const Install &) = delete;
    Install &operator=(const Install &) = delete;
private:
    vz::DirectoryApi previous_;
};

} // namespace simacct
