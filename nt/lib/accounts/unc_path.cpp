// The universal (UNC) form of a path on a network drive.
#include "accounts/accounts.h"
#include <winnetwk.h>
#include <cstdlib>
#include "w32/handles.h"

using namespace vz;

// Callers pass path buffers of 260 bytes: a universal form that does not
// fit is refused with ERROR_BUFFER_OVERFLOW and the caller's text stays.
extern "C" DWORD varuzav_unc_from_dmpath(char *path) {
    try {
        if (!path) return ERROR_INVALID_PARAMETER;
        if (path[0] == '\\' && path[1] == '\\') return 0;
        HeapMem answer(std::calloc(1, kUncAnswerBytes + 1));
        if (!answer) return kNoWorkingBuffer;
        DWORD size = static_cast<DWORD>(kUncAnswerBytes);
        DWORD rc = directory_api().get_universal_name(path, UNIVERSAL_NAME_INFO_LEVEL, answer.get(),
                                                      &size);
        if (rc != NO_ERROR) return rc;
        auto *info = static_cast<UNIVERSAL_NAME_INFOA *>(answer.get());
        static_cast<char *>(answer.get())[kUncAnswerBytes] = '\0';
        if (!info->lpUniversalName) return ERROR_BAD_NET_NAME;
        return take_universal_name(info->lpUniversalName, path);
    } catch (...) {
        return kNoWorkingBuffer;
    }
}
