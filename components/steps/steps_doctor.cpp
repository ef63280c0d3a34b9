// The doctor's registration and the identity tables (nt_init).
#include "steps_internal.h"

namespace zcsteps {

Result Session::State::doctor() {
    if (!in.chosen("Configuration doctor")) {
        line("Doctor registration", "not chosen");
        return Result();
    }
    // What was registered before, for the uninstall: the keys that were
    // there stay, and an earlier server is registered again. The machine's
    // class keys only: a user's own class keys redirect nothing here.
    const std::string classes = kMachineClasses;
    std::vector<std::string> had;
    for (const std::string &k : {std::string("ZCDoctor"), std::string("ZCDoctor") + kVersion}) {
        Key key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (classes + k).c_str(), 0, KEY_READ, &key.k) == ERROR_SUCCESS)
            had.push_back(k);
    }
    std::string server = class_default(std::string(kDoctorClsid) + "\\InprocServer32");
    std::string progid = class_default(std::string(kDoctorClsid) + "\\ProgID");
    std::string dir = in.target + "\\";
    for (const std::string &k : had)
        if (!note("doctor-had", {k})) return record_failed();
    if (!server.empty() && lstrcmpiA(server.c_str(), (dir + "zcdoc.dll").c_str()) != 0 &&
        progid.compare(0, 8, "ZCDoctor") == 0 && !note("doctor-previous", {progid.substr(8), server}))
        return record_failed();
    if (!note("doctor", {dir + "zcdoc.dll"})) return record_failed();
    if (varuzav_update_zcdoc(kVersion, dir.c_str())) {
        line("Doctor registration", dir + "zcdoc.dll as version " + kVersion);
        on_undo("revert the doctor's registration", [] {
            varuzav_revert_zcdoc();
            return DWORD{0};
        });
    } else {
        line("Doctor registration", "not written: a newer version is registered, or the registry refused");
    }
    return Result();
}

Result Session::State::identity() {
    // In a helper process where one is given: this one's caches and its
    // view of the shared memory may have been set up before the
    // configuration existed.
    DWORD code = helper_run(Helper::InitIdentity);
    if (code != 0) {
        line("Identity tables", "nt_init in a helper process answered " + std::to_string(code));
        return failure(ERROR_INSTALL_FAILURE,
                       "the identity tables were not made (the helper process answered " + std::to_string(code) + ")");
    }
    WIN32_FIND_DATAA fd;
    std::string pattern = in.target + "\\var\\cache\\ZCshmemV3";
    FindHandle find;
    find.h = FindFirstFileA(pattern.c_str(), &fd);
    if (find.h == INVALID_HANDLE_VALUE) {
        line("Identity tables", "nt_init made no shared-memory backing file");
        return failure(ERROR_FILE_NOT_FOUND, "the identity tables were not made (no file " + pattern + ")");
    }
    std::string file = fd.cFileName;
    line("Identity tables", "made by nt_init; the machine's shared memory is backed by var\\cache\\" + file);
    return Result();
}

} // namespace zcsteps
