#include "machine_state.h"
#include <vector>
#include "record_rules.h"
#include "steps.h"
#include "steps_support.h"
#include "varuzav.h"

namespace zcmsica {

using zcsteps::Key;
using zcsteps::product_path;

std::string remove_user_product_key() {
    const std::string product = product_path();
    Key there;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, product.c_str(), 0, KEY_READ, &there.k) != ERROR_SUCCESS)
        return "already gone";
    RegCloseKey(there.k);
    there.k = nullptr;
    LONG rc = RegDeleteTreeA(HKEY_CURRENT_USER, product.c_str());
    if (rc == ERROR_SUCCESS) rc = RegDeleteKeyA(HKEY_CURRENT_USER, product.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return "not removed: " + zcsteps::error_text(static_cast<DWORD>(rc));
    // The vendor's keys above, only while empty: another product of the
    // vendor may keep its settings there.
    std::string parent = product;
    for (int up = 0; up < 2; ++up) {
        size_t slash = parent.find_last_of('\\');
        if (slash == std::string::npos) break;
        parent.resize(slash);
        if (RegDeleteKeyA(HKEY_CURRENT_USER, parent.c_str()) != ERROR_SUCCESS) break;
    }
    return "removed";
}

bool service_image(const char *name, std::string *image) {
    image->clear();
    bool gone = false;
    return zcsteps::service_image(name, image, &gone);
}

bool service_is_ours(const std::string &image, const std::string &target, const char *program, bool driver) {
    return driver ? lstrcmpiA(image.c_str(), program) == 0 : zcsteps::image_path_is(image, target, program);
}

DWORD stop_service(int row) {
    int st = 0;
    varuzav_stop_service(row, &st);
    if (varuzav_wait_service(row, 0, 30000, &st)) return 0;
    return st ? static_cast<DWORD>(st) : ERROR_SERVICE_REQUEST_TIMEOUT;
}

} // namespace zcmsica
