// The network-management and controller-discovery functions of netapi32,
// late-bound (see late_imports.h).
#include "w32/late_imports.h"
#include <dsgetdc.h>
#include <lm.h>

namespace {
std::atomic<HMODULE> g_netapi32{nullptr};
constexpr const wchar_t *kDll = L"netapi32.dll";
} // namespace

#define VZ_NET(NAME, ...) VZ_LATE_CALL(g_netapi32, kDll, NAME, ERROR_PROC_NOT_FOUND, __VA_ARGS__)

extern "C" {

DWORD WINAPI DsGetDcNameW(LPCWSTR computer, LPCWSTR domain, GUID *guid, LPCWSTR site, ULONG flags,
                          PDOMAIN_CONTROLLER_INFOW *info) {
    VZ_NET(DsGetDcNameW, computer, domain, guid, site, flags, info);
}
NET_API_STATUS WINAPI NetGetDCName(LPCWSTR server, LPCWSTR domain, LPBYTE *buffer) {
    VZ_NET(NetGetDCName, server, domain, buffer);
}
NET_API_STATUS WINAPI NetGetAnyDCName(LPCWSTR server, LPCWSTR domain, LPBYTE *buffer) {
    VZ_NET(NetGetAnyDCName, server, domain, buffer);
}
NET_API_STATUS WINAPI NetGroupGetInfo(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE *buffer) {
    VZ_NET(NetGroupGetInfo, server, group, level, buffer);
}
NET_API_STATUS WINAPI NetUserGetInfo(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE *buffer) {
    VZ_NET(NetUserGetInfo, server, user, level, buffer);
}
NET_API_STATUS WINAPI NetUserGetGroups(LPCWSTR server, LPCWSTR user, DWORD level, LPBYTE *buffer,
                                       DWORD preferred, LPDWORD read, LPDWORD total) {
    VZ_NET(NetUserGetGroups, server, user, level, buffer, preferred, read, total);
}
NET_API_STATUS WINAPI NetUserGetLocalGroups(LPCWSTR server, LPCWSTR user, DWORD level, DWORD flags,
                                            LPBYTE *buffer, DWORD preferred, LPDWORD read,
                                            LPDWORD total) {
    VZ_NET(NetUserGetLocalGroups, server, user, level, flags, buffer, preferred, read, total);
}
NET_API_STATUS WINAPI NetApiBufferAllocate(DWORD size, LPVOID *buffer) {
    VZ_NET(NetApiBufferAllocate, size, buffer);
}
NET_API_STATUS WINAPI NetApiBufferFree(LPVOID buffer) { VZ_NET(NetApiBufferFree, buffer); }

} // extern "C"
