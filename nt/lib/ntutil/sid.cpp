// SID text both ways and SID arithmetic.
#include "ntutil/security.h"
#include <sddl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "frame/trace.h"
#include "w32/handles.h"
#include "w32/text.h"

namespace {

constexpr size_t kSidTextMax = 99;
constexpr BYTE kMaxSubAuthorities = 15;

// A malloc'ed SID with the authority of model and count sub-authorities, the
// first `copy` of them taken from model. Laid out by hand: the platform's
// initialiser refuses the full fifteen sub-authorities on some systems.
PSID build_from(PSID model, BYTE count, BYTE copy) noexcept {
    DWORD size = ::GetSidLengthRequired(count);
    SID *sid = static_cast<SID *>(std::malloc(size));
    if (!sid) {
        NT_TRACE_FAIL("malloc", vz::kNoMemoryNtutil);
        return nullptr;
    }
    std::memset(sid, 0, size);
    sid->Revision = SID_REVISION;
    sid->SubAuthorityCount = count;
    sid->IdentifierAuthority = *::GetSidIdentifierAuthority(model);
    for (BYTE i = 0; i < copy; ++i) *::GetSidSubAuthority(sid, i) = *::GetSidSubAuthority(model, i);
    return sid;
}

} // namespace

extern "C" char *nt_sid_to_str(PSID sid, char *buf, DWORD len) {
    if (!buf) return nullptr;
    char *text = nullptr;
    if (!sid || !::ConvertSidToStringSidA(sid, &text)) {
        NTX_TRACE_FAIL("ConvertSidToStringSid", sid ? ::GetLastError() : ERROR_INVALID_SID);
        return nullptr;
    }
    vz::LocalMem own(text);
    vz::copy_bounded(buf, len, text);
    return buf;
}

extern "C" int nt_sid_from_str(const char *text, PSID *sid_out) {
    if (!sid_out) return -1;
    *sid_out = nullptr;
    if (!text) return -1;
    size_t len = strnlen(text, kSidTextMax + 1);
    if (len > kSidTextMax) return -1;
    vz::ParsedSid parsed;
    if (!vz::parse_sid_text(text, len, &parsed)) return -1;
    SID_IDENTIFIER_AUTHORITY authority = {{0, 0, 0, 0, 0, parsed.authority}};
    PSID sid = nullptr;
    if (!::AllocateAndInitializeSid(&authority, static_cast<BYTE>(parsed.count), parsed.sub[0],
                                    parsed.sub[1], parsed.sub[2], parsed.sub[3], parsed.sub[4],
                                    parsed.sub[5], parsed.sub[6], parsed.sub[7], &sid))
        return -1;
    *sid_out = sid;
    return 0;
}

extern "C" PSID nt_sid_append_rid(PSID domain_sid, DWORD rid) {
    if (!domain_sid || !::IsValidSid(domain_sid)) return nullptr;
    BYTE count = *::GetSidSubAuthorityCount(domain_sid);
    if (count >= kMaxSubAuthorities) return nullptr;
    PSID sid = build_from(domain_sid, static_cast<BYTE>(count + 1), count);
    if (sid) *::GetSidSubAuthority(sid, count) = rid;
    return sid;
}

extern "C" int nt_sid_is_domain_account(PSID sid, int min_count) {
    if (!sid || !::IsValidSid(sid)) return 0;
    const SID_IDENTIFIER_AUTHORITY *a = ::GetSidIdentifierAuthority(sid);
    static const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (std::memcmp(a, &nt, sizeof nt) != 0) return 0;
    BYTE count = *::GetSidSubAuthorityCount(sid);
    if (count < 1 || static_cast<int>(count) < min_count) return 0;
    DWORD first = *::GetSidSubAuthority(sid, 0);
    return (first == SECURITY_NT_NON_UNIQUE || first == SECURITY_BUILTIN_DOMAIN_RID) ? 1 : 0;
}

extern "C" int nt_sid_domain_part(PSID sid, PSID *domain_out) {
    if (!domain_out) return -1;
    if (!nt_sid_is_domain_account(sid, 2)) return -1;
    BYTE count = *::GetSidSubAuthorityCount(sid);
    PSID domain = build_from(sid, static_cast<BYTE>(count - 1), static_cast<BYTE>(count - 1));
    if (!domain) return -1;
    *domain_out = domain;
    return 0;
}

extern "C" char *nt_qualify_name(const char *name, const char *domain, char *buf,
                                 size_t buf_size) {
    if (!buf || buf_size == 0) return buf;
    if (!name) name = "";
    if (!std::strchr(name, '\\') && domain && *domain) {
        size_t need = std::strlen(domain) + 1 + std::strlen(name) + 1;
        if (need <= buf_size) {
            std::snprintf(buf, buf_size, "%s\\%s", domain, name);
            return buf;
        }
    }
    vz::copy_bounded(buf, buf_size, name);
    return buf;
}
