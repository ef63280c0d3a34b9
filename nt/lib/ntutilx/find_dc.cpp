// Domain-controller discovery for a domain's flat name, and a group's
// level-1 information from its home.
#include "ntutilx/identity.h"
#include <cstring>
#include <cwchar>
#include "frame/trace.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "w32/netmem.h"

namespace vz {
namespace {

constexpr DWORD kFlatNameFlags = DS_RETURN_FLAT_NAME | DS_IS_FLAT_NAME;   // 0x80010000

// A network-management buffer holding a copy of a wide text (the caller
// frees it with NetApiBufferFree), or null.
wchar_t *net_copy(const wchar_t *text) noexcept {
    if (!text) return nullptr;
    size_t n = std::wcslen(text);
    void *buf = nullptr;
    if (::NetApiBufferAllocate(static_cast<DWORD>((n + 1) * sizeof(wchar_t)), &buf) != NERR_Success ||
        !buf)
        return nullptr;
    std::memcpy(buf, text, (n + 1) * sizeof(wchar_t));
    return static_cast<wchar_t *>(buf);
}

bool same_name(const wchar_t *a, const wchar_t *b) noexcept {
    return ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

} // namespace

GROUP_INFO_1 *nt_domain_group_info(PSID domain_sid, const wchar_t *group_name,
                                   const wchar_t *domain_name) noexcept {
    try {
        if (!group_name) return nullptr;
        const DirectoryApi &api = directory_api();
        wchar_t *dc_raw = nullptr;
        if (!nt_is_account_domain_sid(domain_sid)) {
            if (nt_find_dc(domain_name, &dc_raw) != NO_ERROR) return nullptr;
        }
        NetBuffer dc(dc_raw);
        DirNetBuffer info;
        if (api.net_group_get_info(dc_raw, group_name, 1, info.put()) != NERR_Success) return nullptr;
        return static_cast<GROUP_INFO_1 *>(info.release());
    } catch (...) {
        return nullptr;
    }
}

} // namespace vz

using namespace vz;

extern "C" DWORD nt_find_dc(const wchar_t *domain_name, wchar_t **dc_out) {
    try {
        if (dc_out) *dc_out = nullptr;
        if (!nt_in_domain()) return NERR_DCNotFound;      // 2320: no domain
        const DirectoryApi &api = directory_api();
        wchar_t *found = nullptr;
        DWORD rc;
        DOMAIN_CONTROLLER_INFOW *info = nullptr;
        rc = api.ds_get_dc_name(nullptr, domain_name, nullptr, nullptr, kFlatNameFlags, &info);
        DirNetBuffer info_owner(info);
        if (rc == NO_ERROR) {
            if (!info || !info->DomainControllerName) {
                rc = ERROR_NO_SUCH_DOMAIN;
            } else {
                found = net_copy(info->DomainControllerName);
                if (!found) rc = ERROR_NOT_ENOUGH_MEMORY;
            }
        } else if (rc == ERROR_NOT_SUPPORTED) {
            DirNetBuffer name;
            rc = api.net_get_any_dc_name(nullptr, domain_name, name.put());
            if (rc == NERR_Success) {
                found = net_copy(static_cast<const wchar_t *>(name.get()));
                if (!found) rc = ERROR_NOT_ENOUGH_MEMORY;
            }
        } else {
            NTX_TRACE_FAIL("DsGetDcNameW", rc);
            rc = ERROR_NO_SUCH_DOMAIN;
        }
        if (rc != ERROR_NO_SUCH_DOMAIN) {
            if (dc_out) *dc_out = found;
            else if (found) ::NetApiBufferFree(found);
            return rc;
        }

        // No controller found directly: the primary domain itself means the
        // local machine; another domain is asked of a primary controller.
        if (!domain_name || !*domain_name) return NO_ERROR;
        wchar_t primary[256];
        if (nt_primary_domain_name_w(primary, 256) && same_name(domain_name, primary))
            return NO_ERROR;
        DirNetBuffer pdc;
        rc = api.net_get_any_dc_name(nullptr, nullptr, pdc.put());
        if (rc != NERR_Success || !pdc.get()) return rc != NERR_Success ? rc : ERROR_NO_SUCH_DOMAIN;
        const wchar_t *pdc_name = static_cast<const wchar_t *>(pdc.get());
        DirNetBuffer answer;
        rc = api.net_get_any_dc_name(pdc_name, domain_name, answer.put());
        if (rc == ERROR_ACCESS_DENIED || rc == RPC_S_SERVER_UNAVAILABLE) {
            ShareConnection share;
            if (share.connect(pdc_name) == NO_ERROR)
                rc = api.net_get_any_dc_name(pdc_name, domain_name, answer.put());
        }
        if (rc == NERR_Success) {
            found = net_copy(static_cast<const wchar_t *>(answer.get()));
            if (!found) return ERROR_NOT_ENOUGH_MEMORY;
            if (dc_out) *dc_out = found;
            else ::NetApiBufferFree(found);
        }
        return rc;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
