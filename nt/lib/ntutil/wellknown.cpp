// The well-known SID table: the vocabulary of every access list the library
// builds. Fixed entries are constant SIDs; the logon SID comes from the
// token; the product group and the domain entries from the identity caches.
#include "ntutil/security.h"
#include <atomic>
#include <cstdlib>
#include "frame/trace.h"
#include "ntutil/once.h"
#include "ntutil/platform.h"
#include "ntutil/wellknown_identity.h"
#include "w32/handles.h"

namespace {

// A SID with up to two sub-authorities, laid out as the platform's SID.
struct FixedSid {
    BYTE revision;
    BYTE count;
    BYTE authority[6];
    DWORD sub[2];
};

#define VZ_SID0(auth) {SID_REVISION, 0, {0, 0, 0, 0, 0, auth}, {0, 0}}
#define VZ_SID1(auth, a) {SID_REVISION, 1, {0, 0, 0, 0, 0, auth}, {a, 0}}
#define VZ_SID2(auth, a, b) {SID_REVISION, 2, {0, 0, 0, 0, 0, auth}, {a, b}}

// Index order of the table; entries that are not fixed are zero here.
const FixedSid kFixed[NT_WKS_COUNT] = {
    VZ_SID1(1, 0),              // 0  Everyone
    {},                         // 1  product group
    VZ_SID1(3, 0),              // 2  Creator Owner
    VZ_SID1(3, 1),              // 3  Creator Group
    VZ_SID2(5, 32, 544),        // 4  BUILTIN\Administrators
    VZ_SID1(5, 18),             // 5  LocalSystem
    VZ_SID1(5, 2),              // 6  Network
    VZ_SID1(5, 3),              // 7  Batch
    VZ_SID1(5, 4),              // 8  Interactive
    VZ_SID1(5, 6),              // 9  Service
    VZ_SID1(5, 11),             // 10 Authenticated Users
    VZ_SID1(2, 0),              // 11 Local
    {},                         // 12 local Administrator account
    {},                         // 13 Domain Admins
    {},                         // 14 logon SID
    {},                         // 15 account domain
    VZ_SID1(5, 32),             // 16 BUILTIN domain
    {},                         // 17 primary domain
    VZ_SID1(5, 1),              // 18 Dialup
    VZ_SID1(5, 7),              // 19 Anonymous logon
    VZ_SID1(5, 8),              // 20 Proxy
    VZ_SID1(5, 9),              // 21 Enterprise domain controllers
    VZ_SID1(5, 10),             // 22 Principal self
    VZ_SID1(5, 12),             // 23 Restricted code
    VZ_SID1(5, 13),             // 24 Terminal server user
    VZ_SID2(5, 32, 547),        // 25 BUILTIN\Power Users
    VZ_SID1(0, 0),              // 26 Null SID
};

// Dynamic entries: null until decided; kNone marks "decided: no SID".
char g_none_mark;
void *const kNone = &g_none_mark;
std::atomic<void *> g_dynamic[NT_WKS_COUNT];

bool is_identity_entry(int index) noexcept {
    return index == NT_WKS_PRODUCT_GROUP || index == NT_WKS_LOCAL_ADMINISTRATOR ||
           index == NT_WKS_DOMAIN_ADMINS || index == NT_WKS_ACCOUNT_DOMAIN ||
           index == NT_WKS_PRIMARY_DOMAIN;
}

PSID fixed(int index) noexcept {
    return const_cast<FixedSid *>(&kFixed[index]);
}

// The logon SID of the current token as a heap copy; kNone when the token
// has none; null when it cannot be had now (the next request tries again).
void *logon_sid_copy() noexcept {
    const TOKEN_GROUPS *groups = nt_token_groups();
    if (!groups) return nullptr;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const SID_AND_ATTRIBUTES &g = groups->Groups[i];
        if ((g.Attributes & SE_GROUP_LOGON_ID) != SE_GROUP_LOGON_ID) continue;
        DWORD len = ::GetLengthSid(g.Sid);
        vz::HeapMem copy(std::malloc(len));
        if (!copy) {
            NT_TRACE_FAIL("malloc", vz::kNoMemoryNtutil);
            return nullptr;
        }
        if (!::CopySid(len, copy.get(), g.Sid)) {
            NT_TRACE_FAIL("CopySid", ::GetLastError());
            return nullptr;
        }
        return copy.release();
    }
    return kNone;
}

// The product group: LocalSystem in the entry-level edition, null when the
// installation configuration cannot be read, else the group's SID.
PSID product_group() noexcept {
    int elzc = 0;
    if (nt_is_elzc(&elzc, nullptr) != ERROR_SUCCESS) return nullptr;
    if (elzc) return fixed(NT_WKS_LOCAL_SYSTEM);
    return vz::identity_well_known_sid(NT_WKS_PRODUCT_GROUP);
}

} // namespace

extern "C" PSID nt_well_known_sid(int index) {
    if (index < 0 || index >= NT_WKS_COUNT) return nullptr;
    if (kFixed[index].revision) return fixed(index);
    void *v = g_dynamic[index].load(std::memory_order_acquire);
    if (!v) {
        if (index == NT_WKS_LOGON) {
            void *copy = logon_sid_copy();
            if (!copy) return nullptr;
            v = vz::publish_once(g_dynamic[index], copy);
            if (v != copy && copy != kNone) std::free(copy);
        } else if (is_identity_entry(index)) {
            // An answer is kept once found; a missing one (the product group
            // not created yet, the identity caches not initialised) is asked
            // for again on the next request, so that a process which creates
            // the group and then builds access lists sees it.
            // Resolving may attach a shared area whose access list asks for
            // the same entry on this thread: that inner request gets null
            // instead of recursing.
            static thread_local bool resolving[NT_WKS_COUNT];
            if (resolving[index]) return nullptr;
            resolving[index] = true;
            PSID sid = index == NT_WKS_PRODUCT_GROUP ? product_group()
                                                     : vz::identity_well_known_sid(index);
            resolving[index] = false;
            if (!sid) return nullptr;
            v = vz::publish_once(g_dynamic[index], sid);
        }
    }
    return v == kNone ? nullptr : v;
}

extern "C" PSID nt_builtin_domain_sid(void) {
    return nt_well_known_sid(NT_WKS_BUILTIN_DOMAIN);
}
