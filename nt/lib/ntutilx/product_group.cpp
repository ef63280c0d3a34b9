// The product group: its name (ZelcorGroupName, maybe scrambled, ".\" for
// this machine) and its SID (the global "Account name->Sid" table, the
// platform's lookup, or SID text naming a group), and the account check of
// SID text.
#include "ntutilx/identity.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include "frame/trace.h"
#include "ntutil/once.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"
#include "w32/handles.h"
#include "w32/text.h"

namespace vz {
namespace {

constexpr DWORD kScrambledGroupName = 0x800;    // InstallConfiguration bit
constexpr const char *kDefaultGroupName = "zelcor";

std::atomic<char *> g_name{nullptr};      // kAccountNameBytes bytes
std::atomic<BYTE *> g_sid{nullptr};       // 68 bytes
SidAccountRecord g_record;

bool is_group_kind(SID_NAME_USE use) noexcept {
    return use == SidTypeGroup || use == SidTypeAlias || use == SidTypeWellKnownGroup;
}

void compute_name(char (&name)[kAccountNameBytes]) {
    std::memset(name, 0, sizeof name);
    bool stored = identity_read_string(kParamZelcorGroupName, name, sizeof name);
    if (!stored) copy_bounded(name, sizeof name, kDefaultGroupName);
    // Only a stored name is in the scrambled form; the default never is.
    DWORD config = 0;
    if (stored && identity_read_dword(kParamInstallConfiguration, &config) &&
        (config & kScrambledGroupName)) {
        // The unscrambled text is never longer than the scrambled one.
        char plain[kAccountNameBytes] = {};
        if (varuzav_account_domain(name, plain)) copy_bounded(name, sizeof name, plain);
    }
    if (name[0] == '.' && name[1] == '\\') {
        char account[256] = {};
        if (nt_account_domain_name(account, sizeof account))
            expand_dot_prefix(name, sizeof name, name, account);
    }
}

} // namespace

void reset_product_group_caches() noexcept {
    g_name.store(nullptr);
    g_sid.store(nullptr);
}

const SidAccountRecord *nt_sid_account_record(PSID sid) noexcept {
    try {
        if (!sid || !::IsValidSid(sid)) return nullptr;
        BYTE copy[68] = {};
        if (!::CopySid(sizeof copy, copy, sid)) {
            NTX_TRACE_FAIL("CopySid", ::GetLastError());
            return nullptr;
        }
        const DirectoryApi &api = directory_api();
        char name[257] = {}, domain[65] = {};
        DWORD name_len = sizeof name, domain_len = sizeof domain;
        SID_NAME_USE use = SidTypeUnknown;
        if (!api.lookup_account_sid_a(nullptr, copy, name, &name_len, domain, &domain_len, &use))
            return nullptr;
        static const BYTE kLocalSystem[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
        bool accepted = is_group_kind(use) || ::EqualSid(copy, const_cast<BYTE *>(kLocalSystem));
        if (!accepted && use == SidTypeUser && nt_in_ds_domain()) {
            // A user SID stands for the group only when its qualified name is
            // another account of the same kind.
            char qualified[kAccountNameBytes];
            nt_qualify_name(name, domain, qualified, sizeof qualified);
            BYTE other[68] = {};
            DWORD other_len = sizeof other;
            char other_domain[65] = {};
            DWORD other_domain_len = sizeof other_domain;
            SID_NAME_USE other_use = SidTypeUnknown;
            if (api.lookup_account_name_a(nullptr, qualified, other, &other_len, other_domain,
                                          &other_domain_len, &other_use) &&
                other_use == use && !::EqualSid(other, copy)) {
                accepted = true;
                copy_bounded(name, sizeof name, "nobody");
                domain[0] = '\0';
            }
        }
        if (!accepted) return nullptr;
        nt_qualify_name(name, domain, g_record.name, sizeof g_record.name);
        std::memcpy(g_record.sid, copy, sizeof g_record.sid);
        return &g_record;
    } catch (...) {
        return nullptr;
    }
}

} // namespace vz

using namespace vz;

extern "C" const char *nt_product_group_name(void) {
    char *v = g_name.load(std::memory_order_acquire);
    if (v && v[0]) return v;
    try {
        char *fresh = static_cast<char *>(std::calloc(1, kAccountNameBytes));
        if (!fresh) return "";
        char computed[kAccountNameBytes];
        compute_name(computed);
        std::memcpy(fresh, computed, kAccountNameBytes);
        if (!fresh[0]) {          // an empty name is asked for again next time
            std::free(fresh);
            return "";
        }
        v = publish_once(g_name, fresh);
        if (v != fresh) std::free(fresh);
        return v;
    } catch (...) {
        return "";
    }
}

extern "C" PSID nt_product_group_sid(void) {
    BYTE *v = g_sid.load(std::memory_order_acquire);
    if (v) return v;
    try {
        const char *name = nt_product_group_name();
        if (!name[0]) return nullptr;
        char key[kAccountNameBytes] = {};
        copy_bounded(key, sizeof key, name);
        void *table = identity_account_name_table();
        BYTE sid[68] = {};
        bool found = table && table_lookup(table, key, sid, sizeof sid) && ::IsValidSid(sid);
        if (!found) {
            char domain[65] = {};
            DWORD sid_len = sizeof sid, domain_len = sizeof domain;
            SID_NAME_USE use = SidTypeUnknown;
            if (directory_api().lookup_account_name_a(nullptr, key, sid, &sid_len, domain,
                                                      &domain_len, &use) &&
                ::IsValidSid(sid)) {
                found = true;
                if (table) table_enter(table, key, sid, ::GetLengthSid(sid));
            }
        }
        if (!found && key[0] == 'S' && key[1] == '-') {
            PSID parsed = nullptr;
            if (nt_sid_from_str(key, &parsed) == 0 && parsed) {
                AllocatedSid owner(parsed);
                const SidAccountRecord *rec = nt_sid_account_record(parsed);
                if (rec) {
                    std::memset(sid, 0, sizeof sid);
                    std::memcpy(sid, parsed, ::GetLengthSid(parsed));
                    found = true;
                    if (table) table_enter(table, key, sid, sizeof sid);
                }
            }
        }
        if (!found) return nullptr;
        BYTE *fresh = static_cast<BYTE *>(std::malloc(sizeof sid));
        if (!fresh) return nullptr;
        std::memcpy(fresh, sid, sizeof sid);
        v = publish_once(g_sid, fresh);
        if (v != fresh) std::free(fresh);
        return v;
    } catch (...) {
        return nullptr;
    }
}
