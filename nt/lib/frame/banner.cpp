// The version banner, printed through the product's message library.
#include "varuzav.h"
#include "frame/banner.h"
#include "frame/module.h"
#include "w32/handles.h"

namespace {
typedef int (*imsg_print_fn)(int, const char *, int, ...);
}

extern "C" int varuzav_print_verid(void) {
    try {
        // The message library is loaded by its full path next to this module,
        // never through the search path.
        std::wstring path = vz::this_module_dir();
        if (path.empty()) return -1;
        path += L"liborventks.dll";
        vz::Module lib(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!lib) return -1;
        auto print = reinterpret_cast<imsg_print_fn>(
            reinterpret_cast<void *>(::GetProcAddress(lib.get(), "imsg_print")));
        if (!print) return -1;
        return print(0, vz::kBannerFormat, -1, vz::kBannerWidth, vz::kLibraryName,
                     vz::kLibraryVersion, vz::kBuildStamp);
    } catch (...) {
        return -1;
    }
}
