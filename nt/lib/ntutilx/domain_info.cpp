// The primary and account domains from the local security authority, their
// SIDs and names (through the offset tables first), and the two verdicts
// nt_in_domain and nt_in_ds_domain.
#include "ntutilx/identity.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include "frame/trace.h"
#include "ntutil/once.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"
#include "w32/text.h"

namespace vz {
namespace {

std::atomic<LsaDomainFacts *> g_primary_info{nullptr};
std::atomic<LsaDomainFacts *> g_account_info{nullptr};
std::atomic<BYTE *> g_primary_sid{nullptr};
std::atomic<BYTE *> g_account_sid{nullptr};
std::atomic<int> g_in_domain{0};      // 0 undecided, 1 no, 2 yes
std::atomic<int> g_in_ds_domain{0};

constexpr ACCESS_MASK kPolicyViewAccess = 0x20001;   // READ_CONTROL | view local information

LsaDomainFacts *read_lsa_domain(POLICY_INFORMATION_CLASS cls) noexcept {
    const DirectoryApi &api = directory_api();
    DirLsaPolicy policy;
    NTSTATUS st = api.lsa_open_policy(nullptr, kPolicyViewAccess, policy.put());
    if (st != 0) {
        NTX_TRACE_FAIL("LsaOpenPolicy", st);
        return nullptr;
    }
    DirLsaMemory buffer;
    st = api.lsa_query_information_policy(policy.get(), cls, buffer.put());
    if (st != 0 || !buffer.get()) {
        NTX_TRACE_FAIL("LsaQueryInformationPolicy", st);
        return nullptr;
    }
    // The primary- and account-domain records share one layout: a counted
    // name and a SID.
    const auto *info = static_cast<const POLICY_PRIMARY_DOMAIN_INFO *>(buffer.get());
    LsaDomainFacts *facts = new (std::nothrow) LsaDomainFacts;
    if (!facts) {
        NTX_TRACE_FAIL("malloc", kNoMemoryNtutilx);
        return nullptr;
    }
    try {
        if (info->Name.Buffer) {
            facts->has_name = true;
            facts->name.assign(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
        }
    } catch (...) {
        delete facts;
        NTX_TRACE_FAIL("malloc", kNoMemoryNtutilx);
        return nullptr;
    }
    if (info->Sid && ::IsValidSid(info->Sid)) {
        DWORD len = ::GetLengthSid(info->Sid);
        if (len <= sizeof facts->sid_bytes && ::CopySid(len, facts->sid_bytes, info->Sid))
            facts->sid = facts->sid_bytes;
    }
    return facts;
}

const LsaDomainFacts *cached_lsa_domain(std::atomic<LsaDomainFacts *> &slot,
                                        POLICY_INFORMATION_CLASS cls) noexcept {
    LsaDomainFacts *v = slot.load(std::memory_order_acquire);
    if (v) return v;
    LsaDomainFacts *fresh = read_lsa_domain(cls);
    if (!fresh) return nullptr;
    v = publish_once(slot, fresh);
    if (v != fresh) delete fresh;
    return v;
}

// Copies a SID into a published 68-byte cache. A SID that cannot be copied
// is handed out as it is only when it lives for the process (kept); else
// null, and the next call tries again.
PSID cache_sid(std::atomic<BYTE *> &slot, PSID sid, bool kept) noexcept {
    DWORD len = ::GetLengthSid(sid);
    if (len > kSidBytes) return kept ? sid : nullptr;
    BYTE *copy = static_cast<BYTE *>(std::calloc(1, kSidBytes));
    if (!copy) return kept ? sid : nullptr;
    std::memcpy(copy, sid, len);
    BYTE *v = publish_once(slot, copy);
    if (v != copy) std::free(copy);
    return v;
}

// The offset table's SID for the domain (copied into a record of this
// call: no other thread's lookup can change it before it is published),
// else the LSA's.
PSID domain_sid(std::atomic<BYTE *> &slot, DWORD offset, const LsaDomainFacts *(*info)()) {
    BYTE *v = slot.load(std::memory_order_acquire);
    if (v) return v;
    TpoSidRecord rec;
    if (tpo_domain_of(offset, &rec)) return cache_sid(slot, rec.sid, false);
    const LsaDomainFacts *facts = info();
    if (!facts || !facts->sid || !::IsValidSid(facts->sid)) return nullptr;
    return cache_sid(slot, facts->sid, true);
}

// The domain's name: the offset table's, else the LSA's. 1, or 0 when
// unknown or when it does not fit len characters (with its NUL).
int domain_name_narrow(char *buf, int len, DWORD offset, const LsaDomainFacts *(*info)()) {
    if (!buf || len <= 0) return 0;
    TpoSidRecord rec;
    if (tpo_domain_of(offset, &rec)) {
        size_t n = std::strlen(rec.name);
        if (n >= static_cast<size_t>(len)) return 0;
        std::memcpy(buf, rec.name, n + 1);
        return 1;
    }
    const LsaDomainFacts *facts = info();
    if (!facts || !facts->has_name) return 0;
    std::string narrow = to_narrow(facts->name.c_str(), facts->name.size());
    if (narrow.size() >= static_cast<size_t>(len)) return 0;
    std::memcpy(buf, narrow.c_str(), narrow.size() + 1);
    return 1;
}

const LsaDomainFacts *primary_info_fn() { return nt_primary_domain_info(); }
const LsaDomainFacts *account_info_fn() { return nt_account_domain_info(); }

} // namespace

const LsaDomainFacts *nt_primary_domain_info() noexcept {
    return cached_lsa_domain(g_primary_info, PolicyPrimaryDomainInformation);
}

const LsaDomainFacts *nt_account_domain_info() noexcept {
    return cached_lsa_domain(g_account_info, PolicyAccountDomainInformation);
}

void reset_domain_info_caches() noexcept {
    // Values already handed out stay valid: the old records are left behind.
    g_primary_info.store(nullptr);
    g_account_info.store(nullptr);
    g_primary_sid.store(nullptr);
    g_account_sid.store(nullptr);
    g_in_domain.store(0);
    g_in_ds_domain.store(0);
}

} // namespace vz

using namespace vz;

extern "C" PSID nt_primary_domain_sid(void) {
    try {
        return domain_sid(g_primary_sid, scale_offset(kTpoPrimary, tpo_shift()), primary_info_fn);
    } catch (...) {
        return nullptr;
    }
}

extern "C" PSID nt_account_domain_sid(void) {
    try {
        return domain_sid(g_account_sid, kTpoAccount, account_info_fn);
    } catch (...) {
        return nullptr;
    }
}

extern "C" int nt_primary_domain_name(char *buf, int len) {
    try {
        return domain_name_narrow(buf, len, scale_offset(kTpoPrimary, tpo_shift()),
                                  primary_info_fn);
    } catch (...) {
        return 0;
    }
}

extern "C" int nt_primary_domain_name_w(wchar_t *buf, int len) {
    try {
        if (!buf || len <= 0) return 0;
        TpoSidRecord rec;
        std::wstring wide;
        if (tpo_domain_of(scale_offset(kTpoPrimary, tpo_shift()), &rec)) {
            wide = to_wide(rec.name);
        } else {
            const LsaDomainFacts *facts = nt_primary_domain_info();
            if (!facts || !facts->has_name) return 0;
            wide = facts->name;
        }
        if (wide.size() >= static_cast<size_t>(len)) return 0;
        std::memcpy(buf, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int nt_account_domain_name(char *buf, int len) {
    try {
        return domain_name_narrow(buf, len, kTpoAccount, account_info_fn);
    } catch (...) {
        return 0;
    }
}

extern "C" int nt_is_account_domain_sid(PSID sid) {
    if (!sid || !::IsValidSid(sid)) return 0;
    PSID account = nt_account_domain_sid();
    return account && ::EqualSid(sid, account) ? 1 : 0;
}

extern "C" int nt_in_domain(void) {
    int v = g_in_domain.load(std::memory_order_acquire);
    if (!v) v = publish_once(g_in_domain, nt_primary_domain_sid() ? 2 : 1);
    return v == 2 ? 1 : 0;
}

extern "C" int nt_in_ds_domain(void) {
    int v = g_in_ds_domain.load(std::memory_order_acquire);
    if (!v) {
        bool ds = false;
        if (nt_in_domain()) {
            DOMAIN_CONTROLLER_INFOW *raw = nullptr;
            DWORD rc = directory_api().ds_get_dc_name(nullptr, nullptr, nullptr, nullptr,
                                                      DS_DIRECTORY_SERVICE_REQUIRED, &raw);
            DirNetBuffer info(raw);
            if (rc == NO_ERROR && raw) {
                static const GUID kNil = {};
                ds = (raw->Flags & DS_DS_FLAG) != 0 &&
                     std::memcmp(&raw->DomainGuid, &kNil, sizeof kNil) != 0;
            }
        }
        v = publish_once(g_in_ds_domain, ds ? 2 : 1);
    }
    return v == 2 ? 1 : 0;
}
