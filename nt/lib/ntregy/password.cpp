// The registry password: the string "RegPasswd" in "\Security" below the
// product root in the machine hive. Its key is protected each time the
// password is written; the text itself never reaches a trace line.
#include "varuzav.h"
#include "ntregy/hive.h"
#include "ntregy/password_key.h"
#include "ntregy/regpath.h"
#include <cstring>
#include <string>

namespace {

const char kPasswordValue[] = "RegPasswd";

std::string security_path() {
    return std::string(ntregy_get_common_key()) + "\\Security";
}

} // namespace

extern "C" LONG ntregy_get_rgy_passwd(char *buffer, DWORD size, const char *machine) {
    try {
        vz::MachineHive hive;
        LONG rc = hive.open(machine, HKEY_LOCAL_MACHINE);
        if (rc != ERROR_SUCCESS) return rc;
        return vz::read_value_into(hive.get(), security_path().c_str(), kPasswordValue,
                                   reinterpret_cast<BYTE *>(buffer), size, true);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" LONG ntregy_set_rgy_passwd(const char *text, const char *machine) {
    if (!text) return ERROR_INVALID_PARAMETER;
    try {
        vz::MachineHive hive;
        LONG rc = hive.open(machine, HKEY_LOCAL_MACHINE);
        if (rc != ERROR_SUCCESS) return rc;
        // The key is made (or opened) and protected first, and only then
        // does the text go in: it is never readable under inherited rights,
        // not even for a moment, and not at all when the list cannot be set.
        vz::Key key;
        std::string path = security_path();
        rc = vz::create_key(hive.get(), path.c_str(), KEY_WRITE | WRITE_DAC | READ_CONTROL, &key);
        if (rc != ERROR_SUCCESS) return rc;
        rc = vz::protect_password_key(key.get());
        if (rc != ERROR_SUCCESS) return rc;
        rc = ::RegSetValueExA(key.get(), kPasswordValue, 0, REG_SZ,
                              reinterpret_cast<const BYTE *>(text),
                              static_cast<DWORD>(std::strlen(text) + 1));
        if (rc != ERROR_SUCCESS) return rc;
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
