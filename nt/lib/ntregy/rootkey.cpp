// The product's registry root, its last-write time, and the product-type
// fields.
#include "varuzav.h"
#include "ntregy/hive.h"
#include "ntregy/regpath.h"
#include "w32/handles.h"
#include "w32/text.h"
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kRootSize = 256;
const char kVendor[] = "Orvent";
const char kProduct[] = "Zelcor";
const char kVersionKey[] = "CurrentVersion";

char g_root[kRootSize];
char g_root_mfc[kRootSize];
INIT_ONCE g_root_once = INIT_ONCE_STATIC_INIT;
INIT_ONCE g_root_mfc_once = INIT_ONCE_STATIC_INIT;

void append(char *buf, const char *sep, const char *part) {
    if (!part || !*part) return;
    size_t used = std::strlen(buf);
    std::snprintf(buf + used, kRootSize - used, "%s%s", sep, part);
}

BOOL CALLBACK compose_root(PINIT_ONCE, PVOID, PVOID *) {
    g_root[0] = '\0';
    append(g_root, "", "\\Software");
    append(g_root, "\\", kVendor);
    append(g_root, "\\", kProduct);
    append(g_root, "\\", kVersionKey);
    return TRUE;
}

BOOL CALLBACK compose_root_mfc(PINIT_ONCE, PVOID, PVOID *) {
    g_root_mfc[0] = '\0';
    append(g_root_mfc, "", kVendor);
    append(g_root_mfc, "\\", kProduct);
    append(g_root_mfc, "\\", kVersionKey);
    return TRUE;
}

// Product-type fields, 64 bytes each.
constexpr size_t kFieldSize = 64;
char g_type_vendor[kFieldSize] = "Orvent";
char g_type_product[kFieldSize] = "Zelcor";
char g_type_version[kFieldSize] = "CurrentVersion";

} // namespace

extern "C" const char *ntregy_get_common_key(void) {
    // Composed once and published whole, even when threads race on first use.
    ::InitOnceExecuteOnce(&g_root_once, compose_root, nullptr, nullptr);
    return g_root;
}

extern "C" const char *ntregy_get_common_key_mfc_style(void) {
    ::InitOnceExecuteOnce(&g_root_mfc_once, compose_root_mfc, nullptr, nullptr);
    return g_root_mfc;
}

extern "C" LONG ntregy_get_common_key_modtime(FILETIME *last_write, const char *machine) {
    vz::MachineHive hive;
    LONG rc = hive.open(machine, HKEY_LOCAL_MACHINE);
    if (rc != ERROR_SUCCESS) return rc;
    vz::Key key;
    rc = vz::open_key(hive.get(), ntregy_get_common_key(), KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    char cls[10];
    DWORD cls_len = sizeof cls;
    FILETIME ft = {0, 0};
    rc = ::RegQueryInfoKeyA(key.get(), cls, &cls_len, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &ft);
    if (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        if (rc == ERROR_MORE_DATA) {
            // A class text longer than the buffer: the time is still wanted.
            rc = ::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr, &ft);
            if (rc != ERROR_SUCCESS) return rc;
        }
        if (last_write) *last_write = ft;
        return ERROR_SUCCESS;
    }
    return rc;
}

extern "C" LONG ntregy_modtime_product_info_keys(FILETIME *last_write, const char *machine) {
    return ntregy_get_common_key_modtime(last_write, machine);
}

extern "C" LONG ntregy_modtime_zcrgy_keys(FILETIME *last_write, const char *machine) {
    return ntregy_get_common_key_modtime(last_write, machine);
}

extern "C" void ntregy_set_product_type(const char *vendor, const char *product,
                                        const char *version_key) {
    if (vendor) {
        vz::copy_bounded(g_type_vendor, kFieldSize, vendor);
        vz::copy_bounded(g_type_product, kFieldSize, product ? product : "");
    } else {
        g_type_product[0] = '\0';
    }
    vz::copy_bounded(g_type_version, kFieldSize, version_key ? version_key : "");
}

extern "C" void ntregy_get_product_type(char **vendor, char **product, char **version_key) {
    if (vendor) {
        *vendor = g_type_vendor;
        if (product) *product = g_type_product;
    }
    if (version_key) *version_key = g_type_version;
}
