// The file version of a loaded module.
#include "w32/module_version.h"
#include "w32/handles.h"
#include "w32/system_library.h"
#include <cstdio>
#include <vector>

namespace vz {

std::string module_file_version(HMODULE module) {
    char path[MAX_PATH] = "";
    DWORD n = module ? ::GetModuleFileNameA(module, path, sizeof path) : 0;
    if (n == 0 || n >= sizeof path) return std::string();
    Module version(load_system_library(L"version.dll"));
    if (!version) return std::string();
    using SizeFn = DWORD(WINAPI *)(LPCSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI *)(LPCSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI *)(LPCVOID, LPCSTR, LPVOID *, PUINT);
    auto size_fn = reinterpret_cast<SizeFn>(
        reinterpret_cast<void *>(::GetProcAddress(version.get(), "GetFileVersionInfoSizeA")));
    auto info_fn = reinterpret_cast<InfoFn>(
        reinterpret_cast<void *>(::GetProcAddress(version.get(), "GetFileVersionInfoA")));
    auto query_fn = reinterpret_cast<QueryFn>(
        reinterpret_cast<void *>(::GetProcAddress(version.get(), "VerQueryValueA")));
    if (!size_fn || !info_fn || !query_fn) return std::string();
    DWORD ignored = 0, size = size_fn(path, &ignored);
    if (!size) return std::string();
    std::vector<BYTE> info(size);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT len = 0;
    if (!info_fn(path, 0, size, info.data()) ||
        !query_fn(info.data(), "\\", reinterpret_cast<void **>(&fixed), &len) || !fixed || len < sizeof *fixed)
        return std::string();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    return buf;
}

} // namespace vz
