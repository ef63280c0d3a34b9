// The trusted POSIX offset tables: "Sid->Tpo" (domain SID -> name and
// offset) and "Tpo->Sid" (offset -> name and domain SID) in the global area,
// filled once per boot under the global area's lock with the sentinel first,
// and the lookups both ways, the domain kind and an account's domain name.
#include "ntutilx/identity.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include "frame/trace.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"
#include "w32/handles.h"
#include "w32/text.h"

namespace vz {
namespace {

// Opened on first use, once per process each.
struct LazyTable {
    std::atomic<void *> handle{nullptr};
    std::atomic<bool> tried{false};
    void *get(const TableSpec &spec) noexcept {
        if (!tried.load(std::memory_order_acquire)) {
            void *t = open_table(spec);
            void *expected = nullptr;
            if (t && !handle.compare_exchange_strong(expected, t)) close_table(t);
            tried.store(true, std::memory_order_release);
        }
        return handle.load(std::memory_order_acquire);
    }
    void reset() noexcept {
        void *t = handle.exchange(nullptr);
        if (t) close_table(t);
        tried.store(false);
    }
};

LazyTable g_sid_tpo;
LazyTable g_tpo_sid;

// The records the exports hand out, one per thread: overwritten by the
// thread's next call, never by another thread's. The library's own callers
// take their answers into records of their own (tpo_offset_of,
// tpo_domain_of) and never read these.
thread_local TpoRecord t_offset_record;
thread_local TpoSidRecord t_sid_record;

const BYTE kNullSid[12] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};   // S-1-0-0
const BYTE kBuiltinSid[12] = {1, 1, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0}; // S-1-5-32

void sentinel_sid_key(BYTE (&key)[68]) noexcept {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, kNullSid, sizeof kNullSid);
}

std::string sid_text(PSID sid) {
    char buf[100];
    if (sid && nt_sid_to_str(sid, buf, sizeof buf)) return buf;
    return "(invalid SID)";
}

// An LSA domain's narrow name for the tables; false when longer than 64
// characters.
bool lsa_table_name(const LsaDomainFacts &facts, char (&field)[kTpoNameBytes]) {
    std::memset(field, 0, sizeof field);
    if (!facts.has_name) return true;
    if (facts.name.size() > 64) return false;
    std::string narrow = to_narrow(facts.name.c_str(), facts.name.size());
    if (narrow.size() > kTpoNameStored - 1) return false;
    store_tpo_name(field, narrow.c_str());
    return true;
}

void enter_pair(void *sid_tpo, void *tpo_sid, PSID sid, const char (&name)[kTpoNameBytes],
                std::uint32_t offset, bool with_offset_entry) noexcept {
    BYTE key[68];
    if (!sid_key(sid, key)) return;
    TpoRecord rec = {};
    std::memcpy(rec.name, name, sizeof rec.name);
    rec.offset = offset;
    if (with_offset_entry) {
        TpoSidRecord srec = {};
        std::memcpy(srec.name, name, sizeof srec.name);
        std::memcpy(srec.sid, key, sizeof srec.sid);
        std::uint32_t okey = offset;
        table_enter(tpo_sid, &okey, &srec, sizeof srec);
    }
    table_enter(sid_tpo, key, &rec, sizeof rec);
}

void enter_lsa_domain(void *sid_tpo, void *tpo_sid, const LsaDomainFacts *facts,
                      std::uint32_t offset, const char *too_long_message) {
    if (!facts || !facts->sid) return;
    char name[kTpoNameBytes];
    if (!lsa_table_name(*facts, name) || ::GetLengthSid(facts->sid) > kSidBytes) {
        ntx_trace("%s", too_long_message);
        return;
    }
    enter_pair(sid_tpo, tpo_sid, facts->sid, name, offset, true);
}

// The direct answer when the tables cannot give one. unscaled is set for
// BUILTIN, whose offset is handed out as it is.
bool direct_offset(PSID sid, TpoRecord *rec, bool *unscaled) {
    std::memset(rec, 0, sizeof *rec);
    *unscaled = false;
    if (::EqualSid(sid, const_cast<BYTE *>(kBuiltinSid))) {
        store_tpo_name(rec->name, "BUILTIN");
        rec->offset = kTpoBuiltin;
        *unscaled = true;
        return true;
    }
    struct Lsa {
        const LsaDomainFacts *facts;
        std::uint32_t offset;
    } lsa[] = {{nt_primary_domain_info(), kTpoPrimary}, {nt_account_domain_info(), kTpoAccount}};
    for (const Lsa &d : lsa) {
        if (!d.facts || !d.facts->sid || !::EqualSid(sid, d.facts->sid)) continue;
        if (!lsa_table_name(*d.facts, rec->name)) std::memset(rec->name, 0, sizeof rec->name);
        rec->offset = d.offset;
        return true;
    }
    const nt_trusted_domain_list *list = nt_trusted_domains();
    for (int i = 0; list && i < list->count; ++i) {
        const nt_trusted_domain &d = list->domains[i];
        if (!d.sid || !::EqualSid(sid, d.sid)) continue;
        store_tpo_name(rec->name, d.name);
        rec->offset = d.offset;
        return true;
    }
    return false;
}

std::uint32_t scaled(std::uint32_t offset) noexcept {
    // The invalid offset stays recognisable whatever the scaling.
    return offset == kTpoInvalid ? offset : scale_offset(offset, tpo_shift());
}

} // namespace

void ntx_set_cached_tpo_db() noexcept {
    try {
        const LsaDomainFacts *primary = nt_primary_domain_info();
        const LsaDomainFacts *account = nt_account_domain_info();
        const nt_trusted_domain_list *trusted = nt_trusted_domains();
        void *sid_tpo = open_table(sid_tpo_table_spec());
        void *tpo_sid = open_table(tpo_sid_table_spec());
        if (sid_tpo && tpo_sid && table_lock(sid_tpo)) {
            // Other processes see either no sentinel or complete tables.
            try {
                char name[kTpoNameBytes];
                store_tpo_name(name, kTpoSentinelName);
                enter_pair(sid_tpo, tpo_sid, const_cast<BYTE *>(kNullSid), name, kTpoInvalid, true);
                enter_lsa_domain(sid_tpo, tpo_sid, primary, kTpoPrimary,
                                 "ntx_set_cached_tpo_db(): Primary domain name too long\n");
                enter_lsa_domain(sid_tpo, tpo_sid, account, kTpoAccount,
                                 "ntx_set_cached_tpo_db(): Account domain name too long\n");
                for (int i = 0; trusted && i < trusted->count; ++i) {
                    const nt_trusted_domain &d = trusted->domains[i];
                    if (!d.sid || ::GetLengthSid(d.sid) > kSidBytes) continue;
                    store_tpo_name(name, d.name);
                    enter_pair(sid_tpo, tpo_sid, d.sid, name, d.offset, d.offset != kTpoInvalid);
                }
            } catch (...) {
            }
            table_unlock(sid_tpo);
        }
        close_table(sid_tpo);
        close_table(tpo_sid);
    } catch (...) {
    }
}

void reset_tpo_caches() noexcept {
    g_sid_tpo.reset();
    g_tpo_sid.reset();
}

DWORD tpo_offset_of(PSID domain_sid, TpoRecord *rec_out) noexcept {
    try {
        if (!domain_sid || !::IsValidSid(domain_sid)) return 0;
        BYTE key[68];
        bool fits = sid_key(domain_sid, key);
        TpoRecord rec = {};
        bool found = false;
        void *table = fits ? g_sid_tpo.get(sid_tpo_table_spec()) : nullptr;
        if (table) {
            BYTE sentinel[68];
            sentinel_sid_key(sentinel);
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (table_lookup(table, key, &rec, sizeof rec)) {
                    found = true;
                    break;
                }
                TpoRecord ignored;
                if (table_lookup(table, sentinel, &ignored, sizeof ignored)) break;
                if (attempt == 0) {
                    ntx_set_cached_tpo_db();
                } else {
                    ntx_trace("ntx_get_trusted_posix_offset(%s): phash_lock() must have failed!\n",
                              sid_text(domain_sid).c_str());
                }
            }
        }
        bool unscaled = false;
        if (!found && !direct_offset(domain_sid, &rec, &unscaled)) {
            ntx_trace("ntx_get_trusted_posix_offset(): No match for %s\n",
                      sid_text(domain_sid).c_str());
            return 0;
        }
        rec.name[kTpoNameBytes - 1] = '\0';
        if (rec_out) *rec_out = rec;
        return unscaled ? rec.offset : scaled(rec.offset);
    } catch (...) {
        return 0;
    }
}

bool tpo_domain_of(DWORD offset, TpoSidRecord *rec_out) noexcept {
    try {
        std::uint32_t key = unscale_offset(offset, tpo_shift());
        void *table = g_tpo_sid.get(tpo_sid_table_spec());
        TpoSidRecord rec = {};
        bool found = false;
        if (table) {
            std::uint32_t sentinel = kTpoInvalid;
            for (int attempt = 0; attempt < 2; ++attempt) {
                if (table_lookup(table, &key, &rec, sizeof rec)) {
                    found = true;
                    break;
                }
                TpoSidRecord ignored;
                if (table_lookup(table, &sentinel, &ignored, sizeof ignored)) break;
                if (attempt == 0) {
                    ntx_set_cached_tpo_db();
                } else {
                    ntx_trace("ntx_trusted_posix_offset_to_domain_sid(0x%x): phash_lock() must have "
                              "failed!\n", key);
                }
            }
        } else {
            const nt_trusted_domain_list *list = nt_trusted_domains();
            for (int i = 0; list && i < list->count && !found; ++i) {
                const nt_trusted_domain &d = list->domains[i];
                if (d.offset != key || !d.sid || ::GetLengthSid(d.sid) > kSidBytes) continue;
                store_tpo_name(rec.name, d.name);
                std::memcpy(rec.sid, d.sid, ::GetLengthSid(d.sid));
                found = true;
            }
        }
        if (!found || !::IsValidSid(rec.sid)) {
            ntx_trace("ntx_trusted_posix_offset_to_domain_sid(): No match for 0x%x\n", key);
            return false;
        }
        rec.name[kTpoNameBytes - 1] = '\0';
        if (rec_out) *rec_out = rec;
        return true;
    } catch (...) {
        return false;
    }
}

bool tpo_sid_domain_name(PSID account_sid, char (&name)[kTpoNameBytes]) noexcept {
    try {
        PSID domain = nullptr;
        if (!account_sid || nt_sid_domain_part(account_sid, &domain) != 0 || !domain) return false;
        HeapMem owner(domain);
        TpoRecord rec;
        if (!tpo_offset_of(domain, &rec)) return false;
        std::memcpy(name, rec.name, sizeof name);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vz

using namespace vz;

extern "C" DWORD ntx_get_trusted_posix_offset(PSID domain_sid, const char **name_out) {
    TpoRecord rec;
    DWORD offset = tpo_offset_of(domain_sid, &rec);
    if (offset && name_out) {
        t_offset_record = rec;
        *name_out = t_offset_record.name;
    }
    return offset;
}

extern "C" PSID ntx_trusted_posix_offset_to_domain_sid(DWORD offset, const char **name_out) {
    TpoSidRecord rec;
    if (!tpo_domain_of(offset, &rec)) return nullptr;
    t_sid_record = rec;
    if (name_out) *name_out = t_sid_record.name;
    return t_sid_record.sid;
}



extern "C" int nt_domain_kind(PSID domain_sid, DWORD *offset_out) {
    try {
        if (!domain_sid || !::IsValidSid(domain_sid) || !nt_sid_is_domain_account(domain_sid, 1))
            return NT_DOMAIN_UNKNOWN;
        DWORD offset = 0;
        int kind = NT_DOMAIN_UNKNOWN;
        PSID primary = nullptr, account = nullptr;
        if (::EqualSid(domain_sid, const_cast<BYTE *>(kBuiltinSid))) {
            kind = NT_DOMAIN_BUILTIN;
            offset = kTpoBuiltin;
        } else if ((primary = nt_primary_domain_sid()) && ::EqualSid(domain_sid, primary)) {
            kind = NT_DOMAIN_PRIMARY;
            offset = scale_offset(kTpoPrimary, tpo_shift());
        } else if ((account = nt_account_domain_sid()) && ::EqualSid(domain_sid, account)) {
            kind = NT_DOMAIN_ACCOUNT;
            offset = kTpoAccount;
        } else {
            offset = tpo_offset_of(domain_sid, nullptr);
            if (offset == kTpoInvalid) return NT_DOMAIN_TRUSTED_INVALID;
            if (offset == 0) return NT_DOMAIN_UNKNOWN;
            kind = NT_DOMAIN_TRUSTED;
        }
        if (offset_out) *offset_out = offset;
        return kind;
    } catch (...) {
        return NT_DOMAIN_UNKNOWN;
    }
}

extern "C" const char *nt_sid_domain_name(PSID account_sid) {
    char name[kTpoNameBytes];
    if (!tpo_sid_domain_name(account_sid, name)) return nullptr;
    std::memcpy(t_offset_record.name, name, sizeof name);
    return t_offset_record.name;
}
