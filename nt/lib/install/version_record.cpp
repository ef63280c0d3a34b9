// The recorded installation version ("ZelcorMajorVersion" under the product
// root in the machine hive) and the old product generation test.
#include "varuzav.h"
#include "install/install.h"
#include "ntregy/hive.h"
#include "w32/handles.h"

namespace {

const char *product_root() { return vz::skip_leading_backslashes(ntregy_get_common_key()); }

// Reads the recorded version into buf (30 bytes read, terminated after the
// length returned; one byte more than the read so the terminator always
// fits). False when the root, the value or a non-empty string is missing.
bool read_recorded_version(char (&buf)[vz::kVersionBufferBytes + 1]) noexcept {
    vz::Key key;
    if (vz::open_key(HKEY_LOCAL_MACHINE, product_root(), KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD type = 0, len = vz::kVersionBufferBytes;
    LONG rc = ::RegQueryValueExA(key.get(), vz::kMajorVersionValue, nullptr, &type,
                                 reinterpret_cast<BYTE *>(buf), &len);
    key.reset();
    if (rc != ERROR_SUCCESS || type != REG_SZ || len == 0) return false;
    buf[len] = 0;
    return buf[0] != 0;
}

} // namespace

extern "C" int varuzav_compare_major_version(void) {
    char recorded[vz::kVersionBufferBytes + 1];
    if (!read_recorded_version(recorded)) return 1;
    return vz::compare_version_texts(recorded, vz::kLibraryVersion);
}

extern "C" LONG varuzav_save_major_version(void) {
    vz::Key key;
    LONG rc = vz::open_key(HKEY_LOCAL_MACHINE, product_root(), KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    return ::RegSetValueExA(key.get(), vz::kMajorVersionValue, 0, REG_SZ,
                            reinterpret_cast<const BYTE *>(vz::kLibraryVersion),
                            sizeof vz::kLibraryVersion);
}

extern "C" int varuzav_pre_cs_upgrade(void) {
    {
        vz::Key old_generation;
        LONG rc = vz::open_key(HKEY_LOCAL_MACHINE, vz::kOldGenerationKey, KEY_READ,
                                &old_generation);
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return 0;
    }
    char recorded[vz::kVersionBufferBytes + 1];
    if (!read_recorded_version(recorded)) return 1;
    return vz::version_before_boundary(recorded);
}
