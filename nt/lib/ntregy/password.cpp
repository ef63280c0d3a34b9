// The registry password: the string "RegPasswd" in "\Security" below the
// product root in the machine hive. Its key is protected each time the
// password is written; the text itself never reaches a trace line.
#include "varuzav.h"
#include "ntregy/hive.h"
#include "ntregy/password_key.h"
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
        vz::Key key;
        BYTE *buf = reinterpret_cast<BYTE *>(buffer);
        rc = ntregy_get_value(hive.get(), security_path().c_str(), kPasswordValue, buf, size,
                              key.put());
        if (rc == ERROR_SUCCESS) vz::terminate_string_read(key.get(), kPasswordValue, buf, size);
        return rc;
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
        vz::Key key;
        rc = ntregy_create_value(hive.get(), security_path().c_str(), kPasswordValue,
                                 reinterpret_cast<const BYTE *>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1), REG_SZ, key.put());
        if (rc != ERROR_SUCCESS) return rc;
        // The access list needs WRITE_DAC; fall back to the key as written.
        vz::Key dac;
        if (::RegOpenKeyExA(key.get(), nullptr, 0, KEY_WRITE | WRITE_DAC | READ_CONTROL,
                            dac.put()) == ERROR_SUCCESS)
            vz::protect_password_key(dac.get());
        else
            vz::protect_password_key(key.get());
        return ERROR_SUCCESS;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
