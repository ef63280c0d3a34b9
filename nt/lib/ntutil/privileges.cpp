// Privileges of the current token.
#include "ntutil/security.h"
#include <cstdlib>
#include "frame/trace.h"
#include "w32/handles.h"

extern "C" int nt_token_has_privilege(const char *privilege_name) {
    LUID luid;
    if (!privilege_name || !::LookupPrivilegeValueA(nullptr, privilege_name, &luid)) {
        NT_TRACE_FAIL("LookupPrivilegeValue",
                      privilege_name ? ::GetLastError() : ERROR_INVALID_PARAMETER);
        return 0;
    }
    vz::Handle token(nt_current_token());
    if (!token) return 0;
    void *info = nullptr;
    if (nt_query_token_info(TokenPrivileges, token.get(), &info) != ERROR_SUCCESS) return 0;
    vz::HeapMem own(info);
    const TOKEN_PRIVILEGES *privs = static_cast<const TOKEN_PRIVILEGES *>(info);
    for (DWORD i = 0; i < privs->PrivilegeCount; ++i) {
        const LUID &l = privs->Privileges[i].Luid;
        if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart) return 1;
    }
    return 0;
}

extern "C" DWORD nt_enable_privilege(const char *privilege_name, int enable) {
    if (!privilege_name) return ERROR_INVALID_PARAMETER;
    TOKEN_PRIVILEGES tp = {};
    if (!::LookupPrivilegeValueA(nullptr, privilege_name, &tp.Privileges[0].Luid)) {
        DWORD e = ::GetLastError();
        NT_TRACE_FAIL("LookupPrivilegeValue", e);
        return e;
    }
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    const DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    vz::Handle token;
    if (!::OpenThreadToken(::GetCurrentThread(), access, TRUE, token.put())) {
        DWORD e = ::GetLastError();
        if (e != ERROR_NO_TOKEN) {
            NT_TRACE_FAIL("OpenThreadToken", e);
            return e;
        }
        if (!::OpenProcessToken(::GetCurrentProcess(), access, token.put())) {
            e = ::GetLastError();
            NT_TRACE_FAIL("OpenProcessToken", e);
            return e;
        }
    }
    if (!::AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr)) {
        DWORD e = ::GetLastError();
        NT_TRACE_FAIL("AdjustTokenPrivileges", e);
        return e;
    }
    return ::GetLastError();     // ERROR_NOT_ALL_ASSIGNED when the token lacks it
}
