// The share-connection functions of mpr, late-bound (see late_imports.h).
#include "w32/late_imports.h"
#include <winnetwk.h>

namespace {
std::atomic<HMODULE> g_mpr{nullptr};
constexpr const wchar_t *kDll = L"mpr.dll";
} // namespace

extern "C" {

DWORD WINAPI WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR user, DWORD flags) {
    VZ_LATE_CALL(g_mpr, kDll, WNetAddConnection2W, ERROR_PROC_NOT_FOUND, resource, password, user, flags);
}
DWORD WINAPI WNetCancelConnection2W(LPCWSTR name, DWORD flags, WINBOOL force) {
    VZ_LATE_CALL(g_mpr, kDll, WNetCancelConnection2W, ERROR_PROC_NOT_FOUND, name, flags, force);
}
DWORD WINAPI WNetGetUniversalNameA(LPCSTR local_path, DWORD level, LPVOID buffer, LPDWORD size) {
    VZ_LATE_CALL(g_mpr, kDll, WNetGetUniversalNameA, ERROR_PROC_NOT_FOUND, local_path, level, buffer, size);
}

} // extern "C"
