// The checks before any change: the administrator, the recorded version
// and the installed product, the disk space.
#include "steps_internal.h"

namespace zcsteps {

// Runs the checks that come before the install changes anything: administrator rights, the
// installed version and product, and free disk space. Each method logs what it found through
// line() and returns either an empty Result or a failure with an error code and a message for the
// user. They read the registry and the disk but write no record line and add nothing to the undo
// list, so a refusal here leaves nothing to roll back.
Result Session::State::administrator() {
    if (!varuzav_is_administrator()) {
        line("Administrator", "no");
        return failure(ERROR_ACCESS_DENIED, "the install needs an administrator");
    }
    line("Administrator", "yes");
    return Result();
}

Result Session::State::versions() {
    const std::string &target = in.target;
    char recorded[64] = "";
    // The text read here is only for the messages; the decision comes from
    // varuzav_compare_major_version. One byte is held back for the terminator, because a registry
    // string need not end in one.
    if (ntregy_get_value(HKEY_LOCAL_MACHINE, product_path().c_str(), "ZelcorMajorVersion",
                         reinterpret_cast<BYTE *>(recorded), sizeof recorded - 1, nullptr) != ERROR_SUCCESS)
        recorded[0] = '\0';
    recorded[sizeof recorded - 1] = '\0';
    int cmp = varuzav_compare_major_version();
    std::string rec = recorded[0] ? recorded : "none";
    line("Recorded version", rec + (cmp == 1 ? " (this installer's " + std::string(kVersion) + " is newer)"
                                    : cmp == 0 ? " (the same as this installer's)"
                                               : " (newer than this installer's " + std::string(kVersion) + ")"));
    // Only a negative answer stops the install; 0 (the same version) and 1 (this installer is
    // newer) go on.
    if (cmp < 0)
        return failure(ERROR_PRODUCT_VERSION,
                       "a newer version (" + rec + ") is installed; this installer (" + kVersion + ") does not replace it");
    // One product per machine: the product key is the machine's, so an
    // install into another folder than the recorded one is refused; an
    // install over the same folder repairs or upgrades it.
    char home[MAX_PATH + 1] = "";
    // A home that cannot be read becomes empty, which skips the one-product check below.
    if (ntregy_get_param(VZ_PARAM_PRODUCT_HOME, sizeof home - 1, home, nullptr) != ERROR_SUCCESS) home[0] = '\0';
    home[sizeof home - 1] = '\0';
    std::string other = home;
    while (other.size() > 3 && (other.back() == '\\' || other.back() == '/')) other.pop_back();
    // same_path ignores letter case, so "C:\ZELCOR" recorded and "C:\Zelcor" as target count as
    // one folder and go on as a repair or upgrade.
    if (!other.empty() && !same_path(other, target)) {
        FoundRecord there;
        std::string unused;
        bool recorded_there = find_record(other, &there, &unused);
        // The recorded folder blocks the install only with a sign of a product in it: a record or
        // one of these two files. A leftover registry value pointing to an emptied folder does
        // not.
        if (recorded_there || exists(other + "\\zcadmin.exe") || exists(other + "\\varuzav.dll")) {
            line("Installed product", other + (recorded_there ? " (installed by this installer)" : ""));
            return failure(ERROR_ALREADY_EXISTS,
                           "Zelcor is already installed in " + other + "; " +
                               (recorded_there ? "remove it first (zcsetup --uninstall " + other + ")"
                                               : std::string("remove that install first")) +
                               " or install into " + other + " to repair or upgrade it");
        }
    }
    // Reported only; an old generation does not stop the install.
    int old = varuzav_pre_cs_upgrade();
    line("Old product generation", old ? "present (its settings are kept)" : "none");
    return Result();
}

Result Session::State::disk_space() {
    // Free space on the volume of the target (or of its nearest folder that
    // exists).
    std::string probe = in.target;
    // The target need not exist yet, so the path is shortened one step at a time: for
    // "D:\Apps\Zelcor" with only "D:\Apps" present, the probe stops at "D:\Apps".
    while (!is_dir(probe) && probe.find('\\') != std::string::npos && probe.size() > 3)
        probe = probe.substr(0, probe.find_last_of('\\'));
    DWORD low = 0;
    LONG high = 0;
    if (!varuzav_diskspace(probe.c_str(), &low, &high)) {
        // Saved before line() runs, as later calls can overwrite the last error.
        DWORD e = GetLastError();
        line("Disk space", "cannot be read on " + probe + ": " + error_text(e));
        return failure(e, "the free space of the target volume cannot be read");
    }
    // The 64-bit size is split into the halves the comparison takes: 5 GiB (0x140000000) gives low
    // 0x40000000 and high 1.
    DWORD need_low = static_cast<DWORD>(in.payload_bytes & 0xFFFFFFFFu);
    LONG need_high = static_cast<LONG>(in.payload_bytes >> 32);
    std::string need = size_text(need_low, need_high), free = size_text(low, high);
    if (varuzav_lrgelessthan(low, high, need_low, need_high)) {
        line("Disk space", need + " needed, " + free + " free");
        return failure(ERROR_DISK_FULL, "not enough disk space on the target volume (" + need + " needed, " + free + " free)");
    }
    line("Disk space", need + " needed, " + free + " free on " + probe);
    return Result();
}

} // namespace zcsteps
