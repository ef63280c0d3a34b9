// zcadmin icon SHORTCUT ICONFILE INDEX: a shortcut's icon.
#include "zcadmin.h"
#include "varuzav.h"
#include <string>

namespace {

int icon(zc::Call &call) {
    const std::string &shortcut = call.args[0], &file = call.args[1];
    unsigned long index;
    try {
        index = zc::parse_u32(call.args[2], "INDEX");
    } catch (const zc::UsageError &e) {
        call.usage(e.what());
    }
    if (index > 0x7FFFFFFF) call.usage("INDEX is at most 2147483647");
    if (GetFileAttributesA(shortcut.c_str()) == INVALID_FILE_ATTRIBUTES) return call.fail_code(shortcut, GetLastError());
    HRESULT hr = varuzav_set_icon(shortcut.c_str(), file.c_str(), static_cast<int>(index));
    if (FAILED(hr)) return call.fail(shortcut, zc::hresult_text(hr));
    zc::out("icon of %s: %s,%lu\n", shortcut.c_str(), file.c_str(), index);
    return zc::kExitOk;
}

} // namespace

ZC_REGISTER_FAMILY("icon", "a shortcut's icon",
                   {{"", "SHORTCUT ICONFILE INDEX", "sets the icon of the shortcut file to ICONFILE's icon INDEX", 3, 3,
                     {}, icon}});
