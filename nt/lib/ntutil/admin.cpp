// The is-administrator test: BUILTIN\Administrators enabled in the current
// token's groups (a deny-only membership does not count).
#include "ntutil/security.h"
#include <atomic>
#include "ntutil/once.h"

namespace vz {

bool groups_hold_enabled(const TOKEN_GROUPS *groups, PSID sid) noexcept {
    if (!groups || !sid) return false;
    for (DWORD i = 0; i < groups->GroupCount; ++i)
        if ((groups->Groups[i].Attributes & SE_GROUP_ENABLED) &&
            ::EqualSid(groups->Groups[i].Sid, sid))
            return true;
    return false;
}

} // namespace vz

namespace {
std::atomic<int> g_verdict{0};     // 0 not yet known, 1 no, 2 yes
} // namespace

extern "C" int varuzav_is_administrator(void) {
    int v = g_verdict.load(std::memory_order_acquire);
    if (!v) {
        const TOKEN_GROUPS *groups = nt_token_groups();
        if (!groups) return 0;           // not kept: the next call tries again
        bool yes = vz::groups_hold_enabled(groups, nt_well_known_sid(NT_WKS_ADMINISTRATORS));
        v = vz::publish_once(g_verdict, yes ? 2 : 1);
    }
    return v == 2 ? 1 : 0;
}
