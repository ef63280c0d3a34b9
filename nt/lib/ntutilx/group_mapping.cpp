// Domain group mapping: a domain group whose comment carries the keyword,
// "(", a local group's name and ")" stands for that local group. The answers
// are kept per user in the private "Domain group SID map".
#include "ntutilx/identity.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include "ntutil/once.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"
#include "w32/handles.h"

namespace vz {
namespace {

struct MappingSettings {
    bool enabled = false;
    std::wstring keyword;     // with its "("
};
std::atomic<MappingSettings *> g_settings{nullptr};

// The result of this thread's last mapping: per thread, so that another
// thread's mapping cannot overwrite it before the caller has copied it.
thread_local BYTE t_mapped[68];

const MappingSettings *mapping_settings() {
    MappingSettings *v = g_settings.load(std::memory_order_acquire);
    if (v) return v;
    std::unique_ptr<MappingSettings> fresh(new MappingSettings);
    DWORD enabled = 0;
    bool read = identity_read_dword(kParamDomainMappingEnabledUser, &enabled) ||
                identity_read_dword(kParamDomainMappingEnabledMachine, &enabled);
    fresh->enabled = read && enabled != 0;
    char keyword[kMappingKeywordMax + 1] = {};
    bool have = identity_read_string(kParamDomainMappingKeywordUser, keyword, sizeof keyword) ||
                identity_read_string(kParamDomainMappingKeywordMachine, keyword, sizeof keyword);
    fresh->keyword = mapping_search_keyword(have ? keyword : nullptr);
    v = publish_once(g_settings, fresh.get());
    if (v == fresh.get()) fresh.release();
    return v;
}

bool is_group_kind(SID_NAME_USE use) noexcept {
    return use == SidTypeGroup || use == SidTypeAlias || use == SidTypeWellKnownGroup;
}

// The local group the comment names, as its SID into out; false when the
// comment names none or it does not resolve to a group.
bool mapped_by_comment(PSID sid, PSID domain_sid, const MappingSettings &settings, BYTE (&out)[68]) {
    const DirectoryApi &api = directory_api();
    wchar_t name[257] = {}, domain[65] = {};
    DWORD name_len = 257, domain_len = 65;
    SID_NAME_USE use = SidTypeUnknown;
    if (!api.lookup_account_sid_w(nullptr, sid, name, &name_len, domain, &domain_len, &use))
        return false;
    GROUP_INFO_1 *info = nt_domain_group_info(domain_sid, name, domain);
    if (!info) return false;
    DirNetBuffer owner(info);
    std::wstring local;
    if (!parse_mapping_comment(info->grpi1_comment, settings.keyword, &local)) return false;
    BYTE found[68] = {};
    DWORD sid_len = sizeof found;
    wchar_t ref_domain[65] = {};
    DWORD ref_len = 65;
    use = SidTypeUnknown;
    if (!api.lookup_account_name_w(nullptr, local.c_str(), found, &sid_len, ref_domain, &ref_len,
                                   &use))
        return false;
    if (!is_group_kind(use) || !::IsValidSid(found)) return false;
    std::memset(out, 0, sizeof out);
    std::memcpy(out, found, ::GetLengthSid(found));
    return true;
}

} // namespace

void reset_mapping_caches() noexcept { g_settings.store(nullptr); }

} // namespace vz

using namespace vz;

extern "C" PSID nt_map_domain_group(PSID sid) {
    try {
        if (!sid || !::IsValidSid(sid)) return sid;
        const MappingSettings *settings = mapping_settings();
        if (!settings->enabled) return sid;

        BYTE key[68];
        bool keyed = sid_key(sid, key);
        void *map = identity_domain_group_map();
        BYTE stored[68];
        if (keyed && map && table_lookup(map, key, stored, sizeof stored) && ::IsValidSid(stored)) {
            std::memcpy(t_mapped, stored, sizeof t_mapped);
            return t_mapped;
        }

        PSID domain = nullptr;
        if (nt_sid_domain_part(sid, &domain) != 0 || !domain) return sid;
        HeapMem domain_owner(domain);
        int kind = nt_domain_kind(domain, nullptr);
        if (kind != NT_DOMAIN_PRIMARY && kind != NT_DOMAIN_TRUSTED && kind != NT_DOMAIN_TRUSTED_INVALID)
            return sid;
        if (!keyed) return sid;

        BYTE result[68];
        std::memcpy(result, key, sizeof result);
        mapped_by_comment(sid, domain, *settings, result);
        if (map) table_enter(map, key, result, sizeof result);
        std::memcpy(t_mapped, result, sizeof t_mapped);
        return t_mapped;
    } catch (...) {
        return sid;
    }
}
