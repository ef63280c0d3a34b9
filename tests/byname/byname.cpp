#include "byname.h"

namespace byname {
HMODULE dll() {
    static HMODULE h = LoadLibraryA("varuzav.dll");
    if (!h) ADD_FAILURE() << "LoadLibraryA(varuzav.dll) failed: " << GetLastError();
    return h;
}
} // namespace byname
