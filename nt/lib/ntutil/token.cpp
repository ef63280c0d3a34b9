// The current token, token information, the caller's user SID and groups.
#include "ntutil/security.h"
#include <atomic>
#include <cstdlib>
#include "frame/trace.h"
#include "ntutil/once.h"
#include "w32/handles.h"

namespace {

std::atomic<void *> g_user_sid{nullptr};         // malloc'ed copy, never freed
std::atomic<TOKEN_GROUPS *> g_token_groups{nullptr};

constexpr DWORD kUserInfoBytes = 100;

} // namespace

extern "C" HANDLE nt_current_token(void) {
    HANDLE token = nullptr;
    if (::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return token;
    DWORD e = ::GetLastError();
    if (e != ERROR_NO_TOKEN) {
        NT_TRACE_FAIL("OpenThreadToken", e);
        return nullptr;
    }
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return token;
    NT_TRACE_FAIL("OpenProcessToken", ::GetLastError());
    return nullptr;
}

extern "C" DWORD nt_query_token_info(TOKEN_INFORMATION_CLASS info_class, HANDLE token,
                                     void **info_out) {
    if (!info_out) return ERROR_INVALID_PARAMETER;
    *info_out = nullptr;
    DWORD size = 0;
    if (::GetTokenInformation(token, info_class, nullptr, 0, &size)) {
        // Asking for the size must fail with the insufficient-buffer error.
        NT_TRACE_FAIL("GetTokenInformation", ERROR_SUCCESS);
        return ERROR_INVALID_PARAMETER;
    }
    DWORD e = ::GetLastError();
    if (e != ERROR_INSUFFICIENT_BUFFER) {
        NT_TRACE_FAIL("GetTokenInformation", e);
        return e;
    }
    vz::HeapMem buf(std::malloc(size ? size : 1));
    if (!buf) {
        NT_TRACE_FAIL("malloc", vz::kNoMemoryNtutil);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!::GetTokenInformation(token, info_class, buf.get(), size, &size)) {
        e = ::GetLastError();
        NT_TRACE_FAIL("GetTokenInformation", e);
        return e;
    }
    *info_out = buf.release();
    return ERROR_SUCCESS;
}

extern "C" int nt_get_user_sid(PSID *sid_out) {
    if (!sid_out) return 0;
    if (void *cached = g_user_sid.load(std::memory_order_acquire)) {
        *sid_out = cached;
        return 1;
    }
    vz::Handle token(nt_current_token());
    if (!token) return 0;
    union {
        TOKEN_USER user;
        BYTE bytes[kUserInfoBytes];
    } info;
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, &info, sizeof info, &size)) {
        NT_TRACE_FAIL("GetTokenInformation", ::GetLastError());
        return 0;
    }
    PSID sid = info.user.User.Sid;
    if (!::IsValidSid(sid)) return 0;
    DWORD len = ::GetLengthSid(sid);
    vz::HeapMem copy(std::malloc(len));
    if (!copy) {
        NT_TRACE_FAIL("malloc", vz::kNoMemoryNtutil);
        return 0;
    }
    if (!::CopySid(len, copy.get(), sid)) {
        NT_TRACE_FAIL("CopySid", ::GetLastError());
        return 0;
    }
    void *published = vz::publish_once(g_user_sid, copy.get());
    if (published == copy.get()) copy.release();
    *sid_out = published;
    return 1;
}

extern "C" const TOKEN_GROUPS *nt_token_groups(void) {
    if (TOKEN_GROUPS *cached = g_token_groups.load(std::memory_order_acquire)) return cached;
    vz::Handle token(nt_current_token());
    if (!token) return nullptr;
    void *info = nullptr;
    if (nt_query_token_info(TokenGroups, token.get(), &info) != ERROR_SUCCESS) return nullptr;
    vz::HeapMem own(info);
    TOKEN_GROUPS *groups = static_cast<TOKEN_GROUPS *>(info);
    TOKEN_GROUPS *published = vz::publish_once(g_token_groups, groups);
    if (published == groups) own.release();
    return published;
}
