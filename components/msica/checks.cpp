// The checks before any change, as immediate actions: they refuse the
// install while nothing has been touched.
#include <windows.h>
#include <string>
#include "install_inputs.h"
#include "step_runner.h"
#include "varuzav.h"

namespace zcmsica {

DWORD check_launch(const ActionData &props, const LineSink &line, std::string *why) {
    if (!varuzav_is_administrator()) {
        line("Administrator", "no");
        *why = "the install needs an administrator";
        return ERROR_ACCESS_DENIED;
    }
    line("Administrator", "yes");
    int cmp = varuzav_compare_major_version();
    if (cmp < 0) {
        char recorded[64] = "";
        const char *root = ntregy_get_common_key();
        ntregy_get_value(HKEY_LOCAL_MACHINE, root[0] == '\\' ? root + 1 : root, "ZelcorMajorVersion",
                         reinterpret_cast<BYTE *>(recorded), sizeof recorded - 1, nullptr);
        line("Recorded version", std::string(recorded) + ", newer than this package's " + kProductVersion);
        *why = "a newer version of Zelcor (" + std::string(recorded) + ") is recorded on this machine; this package is " +
               kProductVersion;
        return ERROR_INSTALL_FAILURE;
    }
    line("Recorded version", cmp == 0 ? std::string("the same, ") + kProductVersion : "none older or none");
    InstallInputs in;
    if (!inputs_from(props, &in, why)) return ERROR_INVALID_PARAMETER;
    line("Target", in.target);
    return 0;
}

} // namespace zcmsica
