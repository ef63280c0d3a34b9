// The version banner, printed through the product's message library.
#include "varuzav.h"
#include "frame/banner.h"
#include "frame/module.h"
#include "w32/handles.h"

namespace {
typedef int (*imsg_print_fn)(int, const char *, int, ...);

// The message library, loaded on first use and then kept (like the message
// modules of the error texts): loading and freeing it at every banner would
// cost a fresh start of its run-time each time. Null until a load succeeds;
// a failed load is tried again at the next call.
HMODULE volatile g_message_library = nullptr;

HMODULE message_library() {
    HMODULE m = g_message_library;
    if (m) return m;
    // Loaded by its full path next to this module, never through the search
    // path.
    std::wstring path = vz::this_module_dir();
    if (path.empty()) return nullptr;
    path += L"liborventks.dll";
    m = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) return nullptr;
    PVOID prev = ::InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile *>(&g_message_library), m, nullptr);
    if (prev) {                      // another thread kept its load first
        ::FreeLibrary(m);
        m = static_cast<HMODULE>(prev);
    }
    return m;
}
} // namespace

extern "C" int varuzav_print_verid(void) {
    try {
        HMODULE lib = message_library();
        if (!lib) return -1;
        auto print = reinterpret_cast<imsg_print_fn>(
            reinterpret_cast<void *>(::GetProcAddress(lib, "imsg_print")));
        if (!print) return -1;
        return print(0, vz::kBannerFormat, -1, vz::kBannerWidth, vz::kLibraryName,
                     vz::kLibraryVersion, vz::kBuildStamp);
    } catch (...) {
        return -1;
    }
}
