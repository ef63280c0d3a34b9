// Access for the product group: the data folders below the target and the
// product key.
#include "steps_internal.h"
#include <sddl.h>
#include "tree_removal.h"

namespace zcsteps {

// Creates the var folders and gives the product group full control of var, of samples where it
// exists, and of the product key. Each change that the record covers is noted before it is made,
// and matching entries join the session's undo list. That list runs newest first, so the key's old
// access list is put back before var is removed. The first failure ends the step and leaves the
// undoing to the caller.
Result Session::State::access() {
    settle_group();
    const std::string &target = in.target;
    std::string var = target + "\\var";
    if (!note("tree", {"var"})) return record_failed();
    // The parent comes first because CreateDirectoryA makes only the last folder of a path. A
    // folder left by an earlier install is accepted.
    for (const std::string &d : {var, var + "\\cache"})
        if (!CreateDirectoryA(d.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            DWORD e = GetLastError();
            return failure(e, "the folder " + d + " cannot be created: " + error_text(e));
        }
    std::string t = var, below = final_path(target);
    // The paths are captured by value, since the undo runs after this method has returned.
    on_undo("remove " + var, [t, below] {
        remove_tree(t, below);
        return DWORD{0};
    });
    std::vector<std::string> folders = {var};
    if (is_dir(target + "\\samples")) folders.push_back(target + "\\samples");
    for (const std::string &f : folders) {
        DWORD rc = varuzav_group_access(f.c_str(), group.c_str());
        // Cuts the target and its separator off for the log, "C:\Zelcor\var" giving "var"; this
        // relies on a target without a trailing separator.
        line("Access on " + f.substr(target.size() + 1), rc == 0 ? "full control for " + group : answer(rc));
        if (rc != 0)
            return failure(rc, "the group " + group + " cannot be given access to " + f + ": " + error_text(rc));
    }
    // The key's previous access list, for the undo (a key this install
    // created goes with the tree), in the record as text too.
    std::string path = product_path();
    // Stays empty when the key's list cannot be read; then neither the record line nor the undo is
    // made.
    std::vector<BYTE> sd;
    {
        ProductKey k;
        if (ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), READ_CONTROL, &k.k) == ERROR_SUCCESS) {
            DWORD size = 0;
            // With no buffer, this call only reports the size needed.
            RegGetKeySecurity(k.k, DACL_SECURITY_INFORMATION, nullptr, &size);
            sd.resize(size ? size : 1);
            if (RegGetKeySecurity(k.k, DACL_SECURITY_INFORMATION, sd.data(), &size) != ERROR_SUCCESS) sd.clear();
        }
    }
    if (!sd.empty()) {
        char *text = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorA(sd.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                 &text, nullptr)) {
            // Copied so that the system's buffer is freed before the early return below.
            std::string sddl = text;
            LocalFree(text);
            if (!note("key-access", {sddl})) return record_failed();
        }
    }
    DWORD rc = varuzav_rgy_group_access(HKEY_LOCAL_MACHINE, path.c_str(), group.c_str());
    line("Access on the product key", rc == 0 ? "full control for " + group : answer(rc));
    if (rc != 0) return failure(rc, "the group " + group + " cannot be given access to the product key: " + error_text(rc));
    if (!sd.empty()) {
        on_undo("put back the product key's access list", [path, sd] {
            ProductKey key;
            LONG r = ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), WRITE_DAC, &key.k);
            // A key that is already gone has no list to put back, so this counts as success.
            if (r == ERROR_FILE_NOT_FOUND) return DWORD{0};
            if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
            // The captured bytes are const inside the lambda, while the call takes a non-const
            // pointer.
            std::vector<BYTE> copy = sd;
            return static_cast<DWORD>(RegSetKeySecurity(key.k, DACL_SECURITY_INFORMATION, copy.data()));
        });
    }
    return Result();
}

} // namespace zcsteps
