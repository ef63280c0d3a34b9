// Existence tests of user accounts and groups.
#include "accounts/accounts.h"

using namespace vz;

namespace {

int exists_as(const char *domain, const char *name, int *status, SID_NAME_USE wanted) noexcept {
    try {
        char qualified[kQualifiedNameBytes];
        AccountLookup found;
        DWORD rc = qualified_account_name(domain, name, qualified);
        if (!rc) rc = lookup_account(qualified, found);
        if (status) *status = static_cast<int>(rc);
        return rc == 0 && found.use == wanted ? 1 : 0;
    } catch (...) {
        if (status) *status = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
}

} // namespace

extern "C" int varuzav_does_user_exist(const char *domain, const char *user, int *status) {
    return exists_as(domain, user, status, SidTypeUser);
}

// A local group (an alias) does not count.
extern "C" int varuzav_does_group_exist(const char *domain, const char *group, int *status) {
    return exists_as(domain, group, status, SidTypeGroup);
}
