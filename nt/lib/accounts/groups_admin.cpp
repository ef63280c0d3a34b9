// Creating and deleting the product group, on the domain controller or on
// this machine.
#include "accounts/accounts.h"

using namespace vz;

namespace {

const wchar_t kGroupComment[] =
    L"Group with joint ownership of Zelcor DB files - Used to allow service processes access to DB";

// The group operation on its side: at the domain's controller (its lookup
// traced with the operation's line) or on this machine.
template <typename OnController, typename OnMachine>
DWORD group_operation(const char *domain, const char *group, int trace_line,
                      OnController on_controller, OnMachine on_machine) noexcept {
    try {
        WideArg wide_group(group);
        if (wide_group.status()) return wide_group.status();
        if (!on_domain_side(domain)) return on_machine(wide_group.get());
        DirNetBuffer dc;
        if (DWORD rc = domain_controller(domain, trace_line, dc)) return rc;
        return on_controller(static_cast<const wchar_t *>(dc.get()), wide_group.get());
    } catch (...) {
        return kNoWorkingBuffer;
    }
}

} // namespace

// An existing group is reported with the call's own code (2223 or 1379).
extern "C" DWORD varuzav_add_group(const char *domain, const char *group) {
    const DirectoryApi &api = directory_api();
    return group_operation(
        domain, group, kTraceAddGroup,
        [&](const wchar_t *dc, wchar_t *name) {
            GROUP_INFO_1 info = {name, const_cast<wchar_t *>(kGroupComment)};
            return api.net_group_add(dc, 1, reinterpret_cast<BYTE *>(&info), nullptr);
        },
        [&](wchar_t *name) {
            LOCALGROUP_INFO_1 info = {name, const_cast<wchar_t *>(kGroupComment)};
            return api.net_local_group_add(nullptr, 1, reinterpret_cast<BYTE *>(&info), nullptr);
        });
}

extern "C" DWORD varuzav_remove_group(const char *domain, const char *group) {
    const DirectoryApi &api = directory_api();
    return group_operation(
        domain, group, kTraceRemoveGroup,
        [&](const wchar_t *dc, wchar_t *name) { return api.net_group_del(dc, name); },
        [&](wchar_t *name) { return api.net_local_group_del(nullptr, name); });
}
