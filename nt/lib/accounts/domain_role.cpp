// Whether this machine is a domain controller, or a backup one.
#include "varuzav.h"
#include "accounts/accounts.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "frame/trace.h"
#include <lmserver.h>

namespace vz {

int same_domain_sid(PSID account_domain, PSID primary_domain) noexcept {
    if (!account_domain || !primary_domain) return 0;
    if (!::IsValidSid(account_domain) || !::IsValidSid(primary_domain)) return 0;
    return ::EqualSid(account_domain, primary_domain) ? 1 : 0;
}

} // namespace vz

extern "C" int varuzav_is_dc(void) {
    return vz::same_domain_sid(nt_well_known_sid(NT_WKS_ACCOUNT_DOMAIN),
                               nt_well_known_sid(NT_WKS_PRIMARY_DOMAIN));
}

extern "C" int varuzav_is_bdc(void) {
    vz::DirNetBuffer info;
    DWORD rc = vz::directory_api().net_server_get_info(nullptr, 101, info.put());
    if (rc != NERR_Success || !info.get()) {
        if (rc != NERR_Success) VZ_TRACE_FAIL("NetServerGetInfo", rc);
        return 0;
    }
    const SERVER_INFO_101 *server = static_cast<const SERVER_INFO_101 *>(info.get());
    return (server->sv101_type & SV_TYPE_DOMAIN_BAKCTRL) ? 1 : 0;
}
