// Operations on particular values and keys under the product root: the
// server type, the product information keys and the removal of the
// product's key chain.
#include "ntregy/params.h"
#include "ntregy/hive.h"
#include "ntregy/multisz.h"
#include "ntregy/regpath.h"
#include <cstring>

extern "C" LONG ntregy_del_rgy_svrtype(const char *machine) {
    const vz::ParamRow *row = vz::param_row(VZ_PARAM_SERVER_TYPE);
    vz::MachineHive hive;
    LONG rc = hive.open(machine, row->hive());
    if (rc != ERROR_SUCCESS) return rc;
    rc = ntregy_del_value(hive.get(), ntregy_get_common_key(), row->name);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

extern "C" LONG ntregy_del_zelcor_tree(const char *machine) {
    try {
        vz::MachineHive hive;
        LONG rc = hive.open(machine, HKEY_LOCAL_MACHINE);
        if (rc != ERROR_SUCCESS) return rc;
        std::string path = std::string(ntregy_get_common_key()) + "\\Security";
        if (path.size() >= MAX_PATH) return ERROR_BUFFER_OVERFLOW;
        vz::LeadByteTest lead = vz::active_lead_byte_test();
        // From the deepest key upwards; a key that still has other subkeys
        // (the system answers 5) ends the walk quietly. \Software stays.
        for (;;) {
            size_t sep = vz::last_separator(path, lead);
            if (sep == std::string::npos || path == "\\Software") return ERROR_SUCCESS;
            rc = ntregy_del_key(hive.get(), path.c_str());
            if (rc == ERROR_ACCESS_DENIED) return ERROR_SUCCESS;
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
            path.resize(sep);
        }
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" LONG ntregy_update_product_info_keys(const char *text, const char *machine) {
    if (!text) return ERROR_INVALID_PARAMETER;
    try {
        std::string ms = vz::lines_to_multi_sz(text);
        return ntregy_set_param(VZ_PARAM_PRODUCT_INFO_KEYS, ms.data(), machine);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
