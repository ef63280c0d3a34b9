// Shared steps of the account operations (see accounts.h).
#include "accounts/accounts.h"
#include <cstdlib>
#include <cstring>
#include "frame/trace.h"

namespace vz {

WideArg::WideArg(const char *text, bool secret) noexcept : secret_(secret) {
    if (!text) text = "";
    size_t len = std::strlen(text);
    if (len > 0x3FFFFFF0u) {
        status_ = kNoWorkingBuffer;
        return;
    }
    chars_ = len + 6;                        // 2 x length + 12 bytes
    text_ = static_cast<wchar_t *>(std::calloc(chars_, sizeof(wchar_t)));
    if (!text_) {
        status_ = kNoWorkingBuffer;
        return;
    }
    if (len && ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(len), text_,
                                     static_cast<int>(chars_ - 1)) <= 0)
        status_ = kNoWorkingBuffer;
}

WideArg::~WideArg() {
    if (!text_) return;
    if (secret_) ::SecureZeroMemory(text_, chars_ * sizeof(wchar_t));
    std::free(text_);
}

DWORD qualified_account_name(const char *domain, const char *name,
                             char (&out)[kQualifiedNameBytes]) noexcept {
    if (domain && std::strcmp(domain, ".") == 0) {
        char account_domain[kAccountDomainBytes] = {};
        const char *prefix =
            nt_account_domain_name(account_domain, sizeof account_domain) ? account_domain
                                                                           : nullptr;
        return format_qualified_name(prefix, name, out, sizeof out);
    }
    return format_qualified_name(domain ? domain : "", name, out, sizeof out);
}

bool on_domain_side(const char *domain) noexcept {
    return domain && std::strcmp(domain, ".") != 0 && varuzav_in_domain(domain) == 1;
}

DWORD domain_controller(const char *domain, int trace_line, DirNetBuffer &dc) noexcept {
    WideArg wide(domain);
    if (wide.status()) return wide.status();
    DWORD rc = directory_api().net_get_dc_name(nullptr, wide.get(), dc.put());
    if (rc != NERR_Success) {
        dc.reset();
        trace_failure(Unit::varuzav, "NetGetDCName", trace_line, rc);
    }
    return rc;
}

DWORD operation_server(const char *domain, int trace_line, DirNetBuffer &dc) noexcept {
    dc.reset();
    if (!on_domain_side(domain)) return 0;
    return domain_controller(domain, trace_line, dc);
}

DWORD lookup_account(const char *qualified, AccountLookup &out) noexcept {
    DWORD sid_size = sizeof out.sid, domain_size = sizeof out.domain;
    if (!directory_api().lookup_account_name_a(nullptr, qualified, out.sid, &sid_size, out.domain,
                                               &domain_size, &out.use)) {
        DWORD e = ::GetLastError();
        return e ? e : ERROR_NONE_MAPPED;
    }
    out.domain[sizeof out.domain - 1] = '\0';
    return 0;
}

DWORD lookup_user(const char *domain, const char *user, AccountLookup &out) noexcept {
    char qualified[kQualifiedNameBytes];
    if (DWORD rc = qualified_account_name(domain, user, qualified)) return rc;
    if (DWORD rc = lookup_account(qualified, out)) return rc;
    return out.use == SidTypeUser ? 0 : ERROR_NO_SUCH_USER;
}

} // namespace vz
