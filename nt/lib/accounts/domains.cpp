// Domain facts for the installer: whether a name is a real domain, the
// primary domain's name and the enumeration of the primary and trusted
// domains.
#include <cstdlib>
#include <cstring>
#include <set>
#include "accounts/account_logic.h"
#include "varuzav.h"
#include "w32/handles.h"
#include "w32/text.h"

using namespace vz;

namespace {

// The caller-held record of varuzav_enum_domains.
struct DomainEnum {
    const nt_trusted_domain_list *list;
    int position;                 // -1 before the trusted list is fetched
};

// Records handed out and not yet finished: a pointer the library does not
// know (one from a finished enumeration included) is never touched.
SRWLOCK g_live_lock = SRWLOCK_INIT;
std::set<const void *> *g_live = nullptr;

bool remember(const DomainEnum *e) noexcept {
    SrwExclusive lock(g_live_lock);
    try {
        if (!g_live) g_live = new std::set<const void *>;
        g_live->insert(e);
        return true;
    } catch (...) {
        return false;
    }
}
bool forget(const DomainEnum *e) noexcept {
    SrwExclusive lock(g_live_lock);
    return g_live && g_live->erase(e) == 1;
}
bool known(const DomainEnum *e) noexcept {
    SrwExclusive lock(g_live_lock);
    return g_live && g_live->count(e) == 1;
}

// Ends an enumeration: the record is freed and the caller's state marked
// finished (a state passed again answers 0).
int finish(DomainEnum *e, varuzav_domain_enum **state) noexcept {
    if (forget(e)) std::free(e);
    *state = VARUZAV_DOMAIN_ENUM_DONE;
    return 0;
}

} // namespace

extern "C" int varuzav_in_domain(const char *name) {
    try {
        char computer[kComputerNameChars] = {};
        DWORD size = sizeof computer;
        if (!::GetComputerNameA(computer, &size)) return 1;
        computer[sizeof computer - 1] = '\0';
        return (name && ::lstrcmpiA(computer, name) == 0) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

extern "C" int varuzav_what_domain(char *buf, int size) {
    try {
        if (!buf || size <= 0) return 0;
        return nt_primary_domain_name(buf, size) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" int varuzav_enum_domains(char *buf, varuzav_domain_enum **state) {
    try {
        if (!buf || !state) return 0;
        if (*state == VARUZAV_DOMAIN_ENUM_DONE) return 0;
        if (!*state) {
            auto *e = static_cast<DomainEnum *>(std::calloc(1, sizeof(DomainEnum)));
            if (!e) return 0;
            if (!nt_primary_domain_name(buf, static_cast<int>(kDomainNameBytes)) || !remember(e)) {
                std::free(e);
                return 0;
            }
            e->position = -1;
            *state = reinterpret_cast<varuzav_domain_enum *>(e);
            return 1;
        }
        auto *e = reinterpret_cast<DomainEnum *>(*state);
        if (!known(e)) return 0;
        if (e->position < 0) {
            e->list = nt_trusted_domains();
            if (!e->list) return finish(e, state);
            e->position = 0;
        }
        // A name longer than a domain name may be is passed over, never cut.
        while (e->position < e->list->count) {
            const char *name = e->list->domains[e->position++].name;
            if (name && std::strlen(name) < kDomainNameBytes) {
                copy_bounded(buf, kDomainNameBytes, name);
                return 1;
            }
        }
        return finish(e, state);
    } catch (...) {
        return 0;
    }
}
