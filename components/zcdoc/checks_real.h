// Pieces the shipped component's check files share, and the checks kept in
// files of their own.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "check_logic.h"
#include "zcdoc_model.h"

namespace zcdoc {

// The allow and deny entries of an access list (null: none).
std::vector<AceFacts> acl_facts(PACL dacl);
// A text parameter of the named parameter table, "" when it cannot be read.
std::string param_text(int index);

// The identity tables of the machine-wide shared-memory area.
std::shared_ptr<Check> identity_tables_check();
// What the folder access check asks the platform; the default is the real
// calls.
struct FolderSecurity {
    // Whether an access list written on a file comes back as written (some
    // platforms keep only permission bits).
    bool (*keeps_dacls)();
    // ERROR_SUCCESS with whether the folder has a list and its entries, or
    // the error.
    DWORD (*read_dacl)(const std::string &path, bool *has_dacl, std::vector<AceFacts> *aces);
};
const FolderSecurity &real_folder_security();

// The product group's access on a folder of the installation ("var",
// "samples") as the install grants it.
std::shared_ptr<Check> folder_access_check(const char *folder,
                                           const FolderSecurity &platform = real_folder_security());

} // namespace zcdoc
