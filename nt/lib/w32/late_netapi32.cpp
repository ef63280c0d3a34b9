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

// ---- users, groups and local groups
NET_API_STATUS WINAPI NetUserAdd(LPCWSTR server, DWORD level, LPBYTE buf, LPDWORD parm_err) {
    VZ_NET(NetUserAdd, server, level, buf, parm_err);
}
NET_API_STATUS WINAPI NetUserDel(LPCWSTR server, LPCWSTR user) { VZ_NET(NetUserDel, server, user); }
NET_API_STATUS WINAPI NetGroupAdd(LPCWSTR server, DWORD level, LPBYTE buf, LPDWORD parm_err) {
    VZ_NET(NetGroupAdd, server, level, buf, parm_err);
}
NET_API_STATUS WINAPI NetGroupDel(LPCWSTR server, LPCWSTR group) { VZ_NET(NetGroupDel, server, group); }
NET_API_STATUS WINAPI NetGroupAddUser(LPCWSTR server, LPCWSTR group, LPCWSTR user) {
    VZ_NET(NetGroupAddUser, server, group, user);
}
NET_API_STATUS WINAPI NetGroupDelUser(LPCWSTR server, LPCWSTR group, LPCWSTR user) {
    VZ_NET(NetGroupDelUser, server, group, user);
}
NET_API_STATUS WINAPI NetLocalGroupAdd(LPCWSTR server, DWORD level, LPBYTE buf, LPDWORD parm_err) {
    VZ_NET(NetLocalGroupAdd, server, level, buf, parm_err);
}
NET_API_STATUS WINAPI NetLocalGroupDel(LPCWSTR server, LPCWSTR group) { VZ_NET(NetLocalGroupDel, server, group); }
NET_API_STATUS WINAPI NetLocalGroupGetMembers(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE *buffer,
                                              DWORD preferred, LPDWORD read, LPDWORD total,
                                              PDWORD_PTR resume) {
    VZ_NET(NetLocalGroupGetMembers, server, group, level, buffer, preferred, read, total, resume);
}
NET_API_STATUS WINAPI NetLocalGroupAddMembers(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE buf,
                                              DWORD count) {
    VZ_NET(NetLocalGroupAddMembers, server, group, level, buf, count);
}
NET_API_STATUS WINAPI NetLocalGroupDelMembers(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE buf,
                                              DWORD count) {
    VZ_NET(NetLocalGroupDelMembers, server, group, level, buf, count);
}

// ---- the job scheduler and server information
NET_API_STATUS WINAPI NetScheduleJobAdd(LPCWSTR server, LPBYTE buffer, LPDWORD job_id) {
    VZ_NET(NetScheduleJobAdd, server, buffer, job_id);
}
NET_API_STATUS WINAPI NetScheduleJobDel(LPCWSTR server, DWORD min_id, DWORD max_id) {
    VZ_NET(NetScheduleJobDel, server, min_id, max_id);
}
NET_API_STATUS WINAPI NetScheduleJobEnum(LPCWSTR server, LPBYTE *buffer, DWORD preferred, LPDWORD read,
                                         LPDWORD total, LPDWORD resume) {
    VZ_NET(NetScheduleJobEnum, server, buffer, preferred, read, total, resume);
}
NET_API_STATUS WINAPI NetServerGetInfo(LMSTR server, DWORD level, LPBYTE *buffer) {
    VZ_NET(NetServerGetInfo, server, level, buffer);
}

} // extern "C"
