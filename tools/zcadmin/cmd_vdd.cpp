// zcadmin vdd list|add|remove: the driver list "VDD" of the virtual DOS
// machine.
#include "zcadmin.h"
#include "varuzav.h"
#include <string>
#include <vector>

namespace {

const char kVddKey[] = "System\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
const char kVddFull[] = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\VirtualDeviceDrivers";

// The listed names; rc 0, or the read error (2: the key or the value is missing).
LONG read_vdd(std::vector<std::string> *names) {
    names->clear();
    zc::RawValue v = zc::read_raw(HKEY_LOCAL_MACHINE, kVddKey, "VDD");
    if (v.rc != ERROR_SUCCESS) return v.rc;
    const char *p = reinterpret_cast<const char *>(v.data.data());
    size_t i = 0, n = v.data.size();
    while (i < n && p[i]) {
        size_t len = strnlen(p + i, n - i);
        names->emplace_back(p + i, len);
        i += len + 1;
    }
    return ERROR_SUCCESS;
}

bool listed(const std::vector<std::string> &names, const std::string &name) {
    for (const std::string &s : names)
        if (_stricmp(s.c_str(), name.c_str()) == 0) return true;
    return false;
}

// A missing key or value named in full.
int read_failure(const zc::Call &call, const std::string &object, LONG rc) {
    if (rc != ERROR_FILE_NOT_FOUND) return call.fail_code(object, static_cast<unsigned long>(rc));
    zc::OpenKey key;
    bool key_missing = ntregy_get_handle(HKEY_LOCAL_MACHINE, kVddKey, KEY_READ, &key.h) != ERROR_SUCCESS;
    return call.fail(object, key_missing ? std::string("the key ") + kVddFull + " does not exist"
                                         : std::string("the value VDD of ") + kVddFull + " does not exist");
}

int vdd_list(zc::Call &call) {
    std::vector<std::string> names;
    LONG rc = read_vdd(&names);
    if (rc != ERROR_SUCCESS) return read_failure(call, "", rc);
    if (call.json()) {
        zc::json a = zc::json::array();
        for (const std::string &s : names) a.push_back(zc::u8(s));
        zc::print_json({{"vdd", a}});
        return zc::kExitOk;
    }
    if (names.empty()) zc::out("(no drivers listed)\n");
    for (const std::string &s : names) zc::out("%s\n", s.c_str());
    return zc::kExitOk;
}

int vdd_add(zc::Call &call) {
    const std::string &name = call.args[0];
    std::vector<std::string> before, after;
    LONG rc = read_vdd(&before);
    if (rc != ERROR_SUCCESS) return read_failure(call, name, rc);
    if (listed(before, name)) {
        zc::out("unchanged: %s is already listed\n", name.c_str());
        return zc::kExitOk;
    }
    DWORD e = varuzav_install_vdd(name.c_str());
    if (e == ERROR_FILE_NOT_FOUND) return read_failure(call, name, static_cast<LONG>(e));
    if (e == ERROR_INVALID_PARAMETER) call.usage("NAME is empty");
    if (e == ERROR_BUFFER_OVERFLOW) call.usage("NAME is longer than 259 characters");
    if (e) return call.fail_code(name, e);
    rc = read_vdd(&after);
    if (rc != ERROR_SUCCESS) return read_failure(call, name, rc);
    if (!listed(after, name)) return call.fail(name, "the platform answered success but the name is not listed");
    zc::out("added: %s (%zu listed)\n", name.c_str(), after.size());
    return zc::kExitOk;
}

int vdd_remove(zc::Call &call) {
    const std::string &name = call.args[0];
    std::vector<std::string> before, after;
    LONG rc = read_vdd(&before);
    if (rc != ERROR_SUCCESS) return read_failure(call, name, rc);
    if (!listed(before, name)) return call.fail(name, "not listed, nothing to remove");
    DWORD e = varuzav_uninstall_vdd(name.c_str());
    if (e) return call.fail_code(name, e);
    rc = read_vdd(&after);
    if (rc != ERROR_SUCCESS) return read_failure(call, name, rc);
    if (listed(after, name)) return call.fail(name, "the platform answered success but the name is still listed");
    zc::out("removed: %s (%zu listed)\n", name.c_str(), after.size());
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY("vdd", "the virtual DOS machine's driver list (value VDD of VirtualDeviceDrivers)",
                   {{"list", "", "the listed driver names", 0, 0, {zc::kOptJson}, vdd_list},
                    {"add", "NAME", "adds the driver name to the list", 1, 1, {}, vdd_add},
                    {"remove", "NAME", "takes the driver name out of the list", 1, 1, {}, vdd_remove}});
