// The virtual device driver list "VDD" of the NT virtual DOS machine, and
// deletion at the next restart.
#include "services/vdd_logic.h"
#include "services/services.h"
#include "w32/handles.h"
#include <mbstring.h>
#include <cstring>
#include <vector>

namespace {

const char kVddKey[] = "System\\CurrentControlSet\\Control\\VirtualDeviceDrivers";
const char kVddValue[] = "VDD";
constexpr size_t kNameLimit = 259;      // a DLL name is a path

bool name_equal(const char *a, const char *b) {
    return _mbsicmp(reinterpret_cast<const unsigned char *>(a),
                    reinterpret_cast<const unsigned char *>(b)) == 0;
}

// Reads the whole value (its size asked first, so the working copy always
// holds it) and writes the edited list back.
DWORD edit(const char *name, bool add) {
    if (!name || !name[0]) return ERROR_INVALID_PARAMETER;
    if (std::strlen(name) > kNameLimit) return ERROR_BUFFER_OVERFLOW;
    vz::Key key;
    LONG rc = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVddKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                              key.put());
    if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
    std::vector<char> data;
    DWORD len = 0;
    for (int attempt = 0;; ++attempt) {
        len = 0;
        rc = ::RegQueryValueExA(key.get(), kVddValue, nullptr, nullptr, nullptr, &len);
        if (rc != ERROR_SUCCESS) return static_cast<DWORD>(rc);
        data.assign(len + 2, 0);
        DWORD got = len;
        rc = ::RegQueryValueExA(key.get(), kVddValue, nullptr, nullptr,
                                reinterpret_cast<BYTE *>(data.data()), &got);
        if (rc == ERROR_SUCCESS) {
            len = got;
            break;
        }
        if (rc != ERROR_MORE_DATA || attempt >= 3) return static_cast<DWORD>(rc);
    }
    std::string out;
    bool changed = add ? vz::vdd_list_add(data.data(), len, name, name_equal, &out)
                       : vz::vdd_list_remove(data.data(), len, name, name_equal, &out);
    if (!changed) return 0;
    // The list is written up to and including its final NUL.
    return static_cast<DWORD>(::RegSetValueExA(key.get(), kVddValue, 0, REG_MULTI_SZ,
                                               reinterpret_cast<const BYTE *>(out.data()),
                                               static_cast<DWORD>(out.size())));
}

} // namespace

extern "C" DWORD varuzav_install_vdd(const char *name) {
    try {
        return edit(name, true);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" DWORD varuzav_uninstall_vdd(const char *name) {
    try {
        return edit(name, false);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

extern "C" DWORD varuzav_delete_on_reboot(const char *path) {
    if (!path || !path[0]) return ERROR_INVALID_PARAMETER;
    if (!::MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return ::GetLastError();
    return 0;
}
