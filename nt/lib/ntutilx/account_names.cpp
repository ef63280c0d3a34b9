// Account name resolution: the caller's own domain, qualification with it,
// and lookups that prefer the qualified form (DisableDomainPrefix,
// LookupOnlyFqNames).
#include "ntutilx/identity.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include "ntutil/once.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"
#include "w32/text.h"

namespace vz {
namespace {

std::atomic<char *> g_own_domain{nullptr};   // 65 bytes
std::atomic<int> g_prefixing{0};             // 0 undecided, 1 off, 2 on
std::atomic<int> g_only_fq{0};

bool decided_switch(std::atomic<int> &slot, int index, bool when_nonzero) noexcept {
    int v = slot.load(std::memory_order_acquire);
    if (!v) {
        DWORD value = 0;
        bool nonzero = identity_read_dword(index, &value) && value != 0;
        v = publish_once(slot, (nonzero == when_nonzero) ? 2 : 1);
    }
    return v == 2;
}

bool prefixing_on() noexcept { return decided_switch(g_prefixing, kParamDisableDomainPrefix, false); }
bool only_fq_names() noexcept { return decided_switch(g_only_fq, kParamLookupOnlyFqNames, true); }

void compute_own_domain(char (&out)[65]) noexcept {
    copy_bounded(out, sizeof out, "UNKNOWN");
    PSID user = nullptr;
    if (!nt_get_user_sid(&user) || !user) return;
    char name[kTpoNameBytes];
    if (tpo_sid_domain_name(user, name) && name[0]) {
        copy_bounded(out, sizeof out, name);
        return;
    }
    char account[257] = {}, domain[65] = {};
    DWORD account_len = sizeof account, domain_len = sizeof domain;
    SID_NAME_USE use = SidTypeUnknown;
    if (directory_api().lookup_account_sid_a(nullptr, user, account, &account_len, domain,
                                             &domain_len, &use) &&
        domain[0])
        copy_bounded(out, sizeof out, domain);
}

} // namespace

void reset_account_name_caches() noexcept {
    g_own_domain.store(nullptr);
    g_prefixing.store(0);
    g_only_fq.store(0);
}

const char *nt_own_domain_name() noexcept {
    char *v = g_own_domain.load(std::memory_order_acquire);
    if (v) return v;
    char *fresh = static_cast<char *>(std::calloc(1, 65));
    if (!fresh) return "UNKNOWN";
    char computed[65];
    compute_own_domain(computed);
    std::memcpy(fresh, computed, sizeof computed);
    v = publish_once(g_own_domain, fresh);
    if (v != fresh) std::free(fresh);
    return v;
}

char *nt_qualify_with_own_domain(char *buf, size_t buf_size, const char *name) noexcept {
    if (!buf || buf_size == 0) return buf;
    if (!name) name = "";
    if (std::strchr(name, '\\')) {
        if (buf != name) copy_bounded(buf, buf_size, name);
        return buf;
    }
    format_qualified(buf, buf_size, nt_own_domain_name(), name);
    return buf;
}

int nt_lookup_account_name(const char *system, const char *name, PSID sid, DWORD *sid_size,
                           char *domain, DWORD *domain_size, SID_NAME_USE *use_out,
                           char *qualified_out, size_t qualified_size) noexcept {
    try {
        if (!name || !sid_size || !domain_size || !use_out) return 0;
        const DirectoryApi &api = directory_api();
        const DWORD sid_cap = *sid_size, domain_cap = *domain_size;
        char local_qualified[kAccountNameBytes];
        char *qualified = qualified_out ? qualified_out : local_qualified;
        size_t qsize = qualified_out ? qualified_size : sizeof local_qualified;
        if (prefixing_on()) {
            char formed[kAccountNameBytes];
            nt_qualify_with_own_domain(formed, sizeof formed, name);
            if (qualified && qsize) copy_bounded(qualified, qsize, formed);
            if (api.lookup_account_name_a(system, formed, sid, sid_size, domain, domain_size,
                                          use_out))
                return 1;
            if (std::strcmp(formed, name) == 0 || only_fq_names()) return 0;
            *sid_size = sid_cap;
            *domain_size = domain_cap;
        }
        if (!api.lookup_account_name_a(system, name, sid, sid_size, domain, domain_size, use_out))
            return 0;
        // The domain that answered qualifies the account's own name.
        if (qualified && qsize) format_qualified(qualified, qsize, domain, bare_account_name(name));
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace vz
