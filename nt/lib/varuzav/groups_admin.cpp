// Creating and deleting the product group, on the domain controller or on
// this machine.
#include "varuzav/accounts.h"

using namespace vz;

namespace {

const wchar_t kGroupComment[] =
    L"Group with joint ownership of Zelcor DB files - Used to allow service processes access to DB";

} // namespace

// An existing group is reported with the call's own code (2223 or 1379).
extern "C" DWORD varuzav_add_group(const char *domain, const char *group) {
    try {
        WideArg wide_group(group);
        if (wide_group.status()) return wide_group.status();
        const DirectoryApi &api = directory_api();
        if (on_domain_side(domain)) {
            DirNetBuffer dc;
            if (DWORD rc = domain_controller(domain, kTraceAddGroup, dc)) return rc;
            GROUP_INFO_1 info = {wide_group.get(), const_cast<wchar_t *>(kGroupComment)};
            return api.net_group_add(static_cast<const wchar_t *>(dc.get()), 1,
                                     reinterpret_cast<BYTE *>(&info), nullptr);
        }
        LOCALGROUP_INFO_1 info = {wide_group.get(), const_cast<wchar_t *>(kGroupComment)};
        return api.net_local_group_add(nullptr, 1, reinterpret_cast<BYTE *>(&info), nullptr);
    } catch (...) {
        return kNoWorkingBuffer;
    }
}

extern "C" DWORD varuzav_remove_group(const char *domain, const char *group) {
    try {
        WideArg wide_group(group);
        if (wide_group.status()) return wide_group.status();
        const DirectoryApi &api = directory_api();
        if (on_domain_side(domain)) {
            DirNetBuffer dc;
            if (DWORD rc = domain_controller(domain, kTraceRemoveGroup, dc)) return rc;
            return api.net_group_del(static_cast<const wchar_t *>(dc.get()), wide_group.get());
        }
        return api.net_local_group_del(nullptr, wide_group.get());
    } catch (...) {
        return kNoWorkingBuffer;
    }
}
