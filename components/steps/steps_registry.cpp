// The product root and its parameters, and the per-user root beside it.
#include <cstdio>
#include "steps_internal.h"

namespace zcsteps {

namespace {

std::string hex_bytes(const std::vector<BYTE> &data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

// A value of the product root before this install changes it, in the
// record (so an undo in another process puts it back) and in the undo list.
bool keep_value(Session::State *s, const std::string &name) {
    SavedValue v = save_value(name);
    if (!s->note("value", {name, v.present ? "1" : "0", std::to_string(v.type), hex_bytes(v.data)})) return false;
    s->on_undo("put back " + name, [name, v] { return restore_value(name, v); });
    return true;
}

Result Session::State::product_root() {
    const std::string path = product_path();
    const std::string &target = in.target;
    bool existed = machine_key_exists(path);
    if (!note("root", {existed ? "existed" : "created"})) return record_failed();
    if (!existed) {
        on_undo("remove the product key tree", [] {
            LONG rc = ntregy_del_zelcor_tree(nullptr);
            return static_cast<DWORD>(rc == ERROR_FILE_NOT_FOUND ? 0 : rc);
        });
    }
    auto keep = [&](const char *name) { return !existed || keep_value(this, name); };
    struct Param {
        int index;
        const char *name;
    } params[] = {{VZ_PARAM_PRODUCT_HOME, "ProductHome"}, {VZ_PARAM_HOST_DATA, "HostData"}};
    for (const Param &p : params) {
        if (!keep(p.name)) return record_failed();
        LONG rc = ntregy_set_param(p.index, target.c_str(), nullptr);
        line(p.name, rc == 0 ? target : "not written: " + error_text(rc));
        if (rc != 0)
            return failure(rc, std::string("the parameter ") + p.name + " cannot be written: " + error_text(rc));
    }

    // The configuration: the first form, a client with its doctor.
    if (!keep("InstallConfiguration")) return record_failed();
    int doctor = in.chosen("Configuration doctor") ? 1 : 0;
    LONG rc = varuzav_set_install_config(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, doctor, 0, 0);
    DWORD config = 0;
    if (rc == 0) ntregy_get_param(VZ_PARAM_INSTALL_CONFIGURATION, sizeof config, &config, nullptr);
    char hexed[16];
    std::snprintf(hexed, sizeof hexed, "0x%03lX", static_cast<unsigned long>(config));
    line("InstallConfiguration", rc == 0 ? hexed : "not written: " + error_text(rc));
    if (rc != 0) return failure(rc, "the installation configuration cannot be written: " + error_text(rc));

    const char *folder_names[] = {"StartMenuFolder", "AdminStartMenuFolder"};
    const std::string *folders[] = {&in.start_menu_folder, &in.admin_start_menu_folder};
    for (int i = 0; i < 2; ++i) {
        if (!keep(folder_names[i])) return record_failed();
        rc = varuzav_set_rgy_param(i + 1, folders[i]->c_str());
        line(folder_names[i], rc == 0 ? *folders[i] : "not written: " + error_text(rc));
        if (rc != 0)
            return failure(rc, std::string("the parameter ") + folder_names[i] + " cannot be written: " + error_text(rc));
    }
    if (!keep("ZelcorMajorVersion")) return record_failed();
    rc = varuzav_save_major_version();
    line("Version record", rc == 0 ? kVersion : "not written: " + error_text(rc));
    if (rc != 0) return failure(rc, "the version cannot be recorded: " + error_text(rc));

    // The per-user root beside it: the product's programs keep the user's
    // settings there.
    Key user;
    DWORD disp = 0;
    {
        Key there;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &there.k) != ERROR_SUCCESS &&
            !note("userroot", {"created"}))
            return record_failed();
    }
    LONG urc = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &user.k, &disp);
    if (urc == ERROR_SUCCESS && disp == REG_CREATED_NEW_KEY) {
        on_undo("remove the per-user product key", [] {
            remove_user_product_key();
            return DWORD{0};
        });
    }
    line("Per-user product key", urc == 0 ? (disp == REG_CREATED_NEW_KEY ? "created" : "present")
                                          : "not created: " + error_text(urc));
    return Result();
}

} // namespace zcsteps
