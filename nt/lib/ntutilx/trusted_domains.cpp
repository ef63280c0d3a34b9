// The trusted domains of the primary domain, read once per process from a
// controller's security authority (or the local one), with their trusted
// POSIX offsets.
#include "ntutilx/identity.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>
#include "frame/trace.h"
#include "ntutil/once.h"
#include "ntutil/platform.h"
#include "ntutilx/directory_api.h"
#include "ntutilx/identity_internal.h"
#include "ntutilx/identity_logic.h"

namespace vz {
namespace {

std::atomic<nt_trusted_domain_list *> g_list{nullptr};

constexpr ACCESS_MASK kPolicyViewAccess = 0x20001;
constexpr NTSTATUS kStatusMoreEntries = 0x00000105;
constexpr NTSTATUS kStatusNoMoreEntries = static_cast<NTSTATUS>(0x8000001AL);
constexpr DWORD kFlatNameFlags = DS_RETURN_FLAT_NAME | DS_IS_FLAT_NAME;   // 0x80010000

void free_list(nt_trusted_domain_list *list) noexcept {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) {
        std::free(list->domains[i].sid);
        std::free(list->domains[i].name);
    }
    std::free(list->domains);
    std::free(list);
}

// The list in construction, released unless handed on.
struct ListOwner {
    nt_trusted_domain_list *p = nullptr;
    ~ListOwner() { free_list(p); }
    nt_trusted_domain_list *release() { nt_trusted_domain_list *v = p; p = nullptr; return v; }
};

bool append(nt_trusted_domain_list *list, DWORD offset, PSID sid, char *name) noexcept {
    if (list->count == list->capacity) {
        int cap = list->capacity ? list->capacity * 2 : 10;
        void *grown = std::realloc(list->domains, sizeof(nt_trusted_domain) * static_cast<size_t>(cap));
        if (!grown) return false;
        list->domains = static_cast<nt_trusted_domain *>(grown);
        list->capacity = cap;
    }
    list->domains[list->count++] = nt_trusted_domain{offset, sid, name};
    return true;
}

// A heap narrow copy of a counted wide name in the ANSI code page, or null
// (traced).
char *ntx_CreateLsaStringFromLsaUnicodeString(const LSA_UNICODE_STRING &name) noexcept {
    int wlen = static_cast<int>(name.Length / sizeof(wchar_t));
    if (!name.Buffer || wlen <= 0) {
        char *empty = static_cast<char *>(std::calloc(1, 1));
        if (!empty) NTX_TRACE_FAIL("ntx_CreateLsaStringFromLsaUnicodeString", kNoMemoryNtutilx);
        return empty;
    }
    int n = ::WideCharToMultiByte(CP_ACP, 0, name.Buffer, wlen, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        NTX_TRACE_FAIL("WideCharToMultiByte", ::GetLastError());
        return nullptr;
    }
    char *out = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
    if (!out) {
        NTX_TRACE_FAIL("ntx_CreateLsaStringFromLsaUnicodeString", kNoMemoryNtutilx);
        return nullptr;
    }
    if (::WideCharToMultiByte(CP_ACP, 0, name.Buffer, wlen, out, n, nullptr, nullptr) != n) {
        NTX_TRACE_FAIL("WideCharToMultiByte", ::GetLastError());
        std::free(out);
        return nullptr;
    }
    out[n] = '\0';
    return out;
}

// Finds a controller of the primary domain. true with *dc (a directory
// buffer, null for the local machine), false when the list cannot be read.
bool primary_controller(DirNetBuffer *dc_buffer, const wchar_t **dc) noexcept {
    const DirectoryApi &api = directory_api();
    *dc = nullptr;
    DOMAIN_CONTROLLER_INFOW *raw = nullptr;
    DWORD rc = api.ds_get_dc_name(nullptr, nullptr, nullptr, nullptr, kFlatNameFlags, &raw);
    DirNetBuffer info(raw);
    if (rc == NO_ERROR) {
        if (raw) *dc = raw->DomainControllerName;
        *dc_buffer = std::move(info);
        return true;
    }
    if (rc != ERROR_NOT_SUPPORTED) {
        NTX_TRACE_FAIL("DsGetDcNameW", rc);
        return false;
    }
    DirNetBuffer name;
    rc = api.net_get_any_dc_name(nullptr, nullptr, name.put());
    if (rc == NO_ERROR) {
        *dc = static_cast<const wchar_t *>(name.get());
        *dc_buffer = std::move(name);
        return true;
    }
    if (rc == ERROR_NO_SUCH_DOMAIN) return true;      // use the local authority
    if (rc != NERR_DCNotFound) NTX_TRACE_FAIL("NetGetAnyDCName", rc);
    return false;
}

nt_trusted_domain_list *read_trusted_domains() noexcept {
    const DirectoryApi &api = directory_api();
    DirNetBuffer dc_buffer;
    const wchar_t *dc = nullptr;
    if (!primary_controller(&dc_buffer, &dc)) return nullptr;

    LSA_UNICODE_STRING server_name;
    ntx_init_unicode_string(&server_name, dc);
    ShareConnection share;      // cancelled after the policy is closed
    DirLsaPolicy policy;
    NTSTATUS st = api.lsa_open_policy(dc ? &server_name : nullptr, kPolicyViewAccess, policy.put());
    if (st != 0 && dc) {
        ULONG err = ::LsaNtStatusToWinError(st);
        if ((err == RPC_S_SERVER_UNAVAILABLE || err == ERROR_ACCESS_DENIED) &&
            share.connect(dc) == NO_ERROR)
            st = api.lsa_open_policy(&server_name, kPolicyViewAccess, policy.put());
    }
    if (st != 0) {
        NTX_TRACE_FAIL("LsaOpenPolicy", st);
        return nullptr;
    }

    ListOwner list;
    list.p = static_cast<nt_trusted_domain_list *>(std::calloc(1, sizeof(nt_trusted_domain_list)));
    if (!list.p) {
        NTX_TRACE_FAIL("malloc", kNoMemoryNtutilx);
        return nullptr;
    }
    list.p->domains = static_cast<nt_trusted_domain *>(std::calloc(10, sizeof(nt_trusted_domain)));
    if (!list.p->domains) {
        NTX_TRACE_FAIL("malloc", kNoMemoryNtutilx);
        return nullptr;
    }
    list.p->capacity = 10;

    LSA_ENUMERATION_HANDLE context = 0;
    for (int batches = 0; batches < 100000; ++batches) {
        DirLsaMemory buffer;
        ULONG count = 0;
        st = api.lsa_enumerate_trusted_domains(policy.get(), &context, buffer.put(), 32000, &count);
        if (st == kStatusNoMoreEntries) break;
        if (st != 0 && st != kStatusMoreEntries) {
            NTX_TRACE_FAIL("LsaEnumerateTrustedDomains", st);
            return nullptr;
        }
        const auto *info = static_cast<const LSA_TRUST_INFORMATION *>(buffer.get());
        for (ULONG i = 0; info && i < count; ++i) {
            if (!info[i].Sid || !::IsValidSid(info[i].Sid)) continue;
            DWORD offset = kTpoInvalid;
            DirLsaMemory posix;
            if (api.lsa_query_trusted_domain_info(policy.get(), info[i].Sid,
                                                  TrustedPosixOffsetInformation,
                                                  posix.put()) == 0 && posix.get())
                offset = static_cast<const TRUSTED_POSIX_OFFSET_INFO *>(posix.get())->Offset;
            char *name = ntx_CreateLsaStringFromLsaUnicodeString(info[i].Name);
            if (!name) continue;
            DWORD len = ::GetLengthSid(info[i].Sid);
            PSID sid = std::malloc(len);
            if (!sid || !::CopySid(len, sid, info[i].Sid) ||
                !append(list.p, offset, sid, name)) {
                std::free(sid);
                std::free(name);
                NTX_TRACE_FAIL("malloc", kNoMemoryNtutilx);
                return nullptr;
            }
        }
        if (st == 0 && count == 0) break;     // an empty batch ends the list too
    }
    return list.release();
}

} // namespace

void reset_trusted_domain_cache() noexcept { g_list.store(nullptr); }

} // namespace vz

extern "C" const nt_trusted_domain_list *nt_trusted_domains(void) {
    using namespace vz;
    try {
        nt_trusted_domain_list *v = g_list.load(std::memory_order_acquire);
        if (v) return v;
        // Not in a domain: the LSA knows no primary domain SID. (Asked of the
        // LSA itself, not through the offset tables, which are filled from
        // this list.)
        const LsaDomainFacts *primary = nt_primary_domain_info();
        if (!primary || !primary->sid) return nullptr;
        nt_trusted_domain_list *fresh = read_trusted_domains();
        if (!fresh) return nullptr;
        v = publish_once(g_list, fresh);
        if (v != fresh) free_list(fresh);
        return v;
    } catch (...) {
        return nullptr;
    }
}
