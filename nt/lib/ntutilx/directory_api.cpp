// The real directory-service calls behind vz::DirectoryApi.
#include "ntutilx/directory_api.h"
#include "w32/raised_guard.h"
#include <winnetwk.h>
#include <lmat.h>
#include <atomic>
#include <cwchar>

namespace vz {
namespace {

NTSTATUS real_lsa_open_policy(const LSA_UNICODE_STRING *system, ACCESS_MASK access,
                              LSA_HANDLE *policy_out) {
    LSA_OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    return ::LsaOpenPolicy(const_cast<LSA_UNICODE_STRING *>(system), &attributes, access,
                           policy_out);
}
NTSTATUS real_lsa_close(LSA_HANDLE policy) { return ::LsaClose(policy); }
NTSTATUS real_lsa_query_information_policy(LSA_HANDLE policy, POLICY_INFORMATION_CLASS cls,
                                           void **buffer_out) {
    return ::LsaQueryInformationPolicy(policy, cls, buffer_out);
}
NTSTATUS real_lsa_enumerate_trusted_domains(LSA_HANDLE policy, LSA_ENUMERATION_HANDLE *context,
                                            void **buffer_out, ULONG preferred_size,
                                            ULONG *count_out) {
    return ::LsaEnumerateTrustedDomains(policy, context, buffer_out, preferred_size, count_out);
}
NTSTATUS real_lsa_query_trusted_domain_info(LSA_HANDLE policy, PSID domain_sid,
                                            TRUSTED_INFORMATION_CLASS cls, void **buffer_out) {
    return ::LsaQueryTrustedDomainInfo(policy, domain_sid, cls, buffer_out);
}
NTSTATUS real_free_lsa(void *buffer) { return ::LsaFreeMemory(buffer); }

DWORD real_ds_get_dc_name(const wchar_t *computer, const wchar_t *domain, GUID *domain_guid,
                          const wchar_t *site, ULONG flags, DOMAIN_CONTROLLER_INFOW **info_out) {
    return ::DsGetDcNameW(computer, domain, domain_guid, site, flags, info_out);
}
DWORD real_net_get_dc_name(const wchar_t *server, const wchar_t *domain, BYTE **name_out) {
    return ::NetGetDCName(server, domain, name_out);
}
DWORD real_net_get_any_dc_name(const wchar_t *server, const wchar_t *domain, BYTE **name_out) {
    return ::NetGetAnyDCName(server, domain, name_out);
}

DWORD real_add_share_connection(const wchar_t *remote) {
    NETRESOURCEW resource = {};
    resource.dwType = RESOURCETYPE_ANY;
    resource.lpRemoteName = const_cast<wchar_t *>(remote);
    wchar_t empty_user[1] = {0}, empty_password[1] = {0};
    return ::WNetAddConnection2W(&resource, empty_password, empty_user, 0);
}
DWORD real_cancel_share_connection(const wchar_t *remote) {
    return ::WNetCancelConnection2W(remote, CONNECT_UPDATE_PROFILE, TRUE);
}

DWORD real_net_group_get_info(const wchar_t *server, const wchar_t *group, DWORD level,
                              BYTE **buffer_out) {
    return ::NetGroupGetInfo(server, group, level, buffer_out);
}
DWORD real_net_user_get_info(const wchar_t *server, const wchar_t *user, DWORD level,
                             BYTE **buffer_out) {
    return ::NetUserGetInfo(server, user, level, buffer_out);
}
DWORD real_net_user_get_groups(const wchar_t *server, const wchar_t *user, DWORD level,
                               BYTE **buffer_out, DWORD preferred_size, DWORD *read_out,
                               DWORD *total_out) {
    return ::NetUserGetGroups(server, user, level, buffer_out, preferred_size, read_out,
                              total_out);
}
DWORD real_net_user_get_local_groups(const wchar_t *server, const wchar_t *user, DWORD level,
                                     DWORD flags, BYTE **buffer_out, DWORD preferred_size,
                                     DWORD *read_out, DWORD *total_out) {
    return ::NetUserGetLocalGroups(server, user, level, flags, buffer_out, preferred_size,
                                   read_out, total_out);
}
DWORD real_free_net(void *buffer) { return ::NetApiBufferFree(buffer); }

BOOL real_lookup_account_name_a(const char *system, const char *name, PSID sid,
                                DWORD *sid_size, char *domain, DWORD *domain_size,
                                SID_NAME_USE *use) {
    return ::LookupAccountNameA(system, name, sid, sid_size, domain, domain_size, use);
}
BOOL real_lookup_account_name_w(const wchar_t *system, const wchar_t *name, PSID sid,
                                DWORD *sid_size, wchar_t *domain, DWORD *domain_size,
                                SID_NAME_USE *use) {
    return ::LookupAccountNameW(system, name, sid, sid_size, domain, domain_size, use);
}
BOOL real_lookup_account_sid_a(const char *system, PSID sid, char *name, DWORD *name_size,
                               char *domain, DWORD *domain_size, SID_NAME_USE *use) {
    return ::LookupAccountSidA(system, sid, name, name_size, domain, domain_size, use);
}
BOOL real_lookup_account_sid_w(const wchar_t *system, PSID sid, wchar_t *name,
                               DWORD *name_size, wchar_t *domain, DWORD *domain_size,
                               SID_NAME_USE *use) {
    return ::LookupAccountSidW(system, sid, name, name_size, domain, domain_size, use);
}

// ---- install bookkeeping ------------------------------------------------
struct JobEnumCall {
    const wchar_t *server;
    BYTE **buffer_out;
    DWORD preferred_size;
    DWORD *read_out, *total_out, *resume_handle;
    DWORD rc;
};
DWORD real_net_schedule_job_enum(const wchar_t *server, BYTE **buffer_out, DWORD preferred_size,
                                 DWORD *read_out, DWORD *total_out, DWORD *resume_handle) {
    JobEnumCall call{server, buffer_out, preferred_size, read_out, total_out, resume_handle,
                     NERR_Success};
    // The scheduler's RPC client raises when the service is not there.
    DWORD raised = run_catching_raised(
        [](void *p) {
            JobEnumCall &c = *static_cast<JobEnumCall *>(p);
            c.rc = ::NetScheduleJobEnum(c.server, c.buffer_out, c.preferred_size, c.read_out,
                                        c.total_out, c.resume_handle);
        },
        &call);
    if (raised != 0) {
        if (buffer_out) *buffer_out = nullptr;   // nothing was handed out
        return raised;
    }
    return call.rc;
}
DWORD real_net_schedule_job_del(const wchar_t *server, DWORD min_job_id, DWORD max_job_id) {
    return ::NetScheduleJobDel(server, min_job_id, max_job_id);
}
DWORD real_net_schedule_job_add(const wchar_t *server, BYTE *info, DWORD *job_id_out) {
    return ::NetScheduleJobAdd(server, info, job_id_out);
}
DWORD real_net_server_get_info(const wchar_t *server, DWORD level, BYTE **buffer_out) {
    return ::NetServerGetInfo(const_cast<wchar_t *>(server), level, buffer_out);
}

const DirectoryApi kReal = {
    real_lsa_open_policy,
    real_lsa_close,
    real_lsa_query_information_policy,
    real_lsa_enumerate_trusted_domains,
    real_lsa_query_trusted_domain_info,
    real_free_lsa,
    real_ds_get_dc_name,
    real_net_get_dc_name,
    real_net_get_any_dc_name,
    real_add_share_connection,
    real_cancel_share_connection,
    real_net_group_get_info,
    real_net_user_get_info,
    real_net_user_get_groups,
    real_net_user_get_local_groups,
    real_free_net,
    real_lookup_account_name_a,
    real_lookup_account_name_w,
    real_lookup_account_sid_a,
    real_lookup_account_sid_w,
    // install bookkeeping
    real_net_schedule_job_enum,
    real_net_schedule_job_del,
    real_net_schedule_job_add,
    real_net_server_get_info,
};

DirectoryApi g_installed;
std::atomic<const DirectoryApi *> g_api{&kReal};

} // namespace

const DirectoryApi &directory_api() noexcept { return *g_api.load(std::memory_order_acquire); }

void set_directory_api(const DirectoryApi *api) noexcept {
    if (!api) {
        g_api.store(&kReal, std::memory_order_release);
        return;
    }
    g_api.store(&kReal, std::memory_order_release);
    g_installed = *api;
    g_api.store(&g_installed, std::memory_order_release);
}

const DirectoryApi &real_directory_api() noexcept { return kReal; }

DWORD ShareConnection::connect(const wchar_t *server) {
    cancel();
    if (!server || !*server) return ERROR_INVALID_PARAMETER;
    const wchar_t *prefix = (server[0] == L'\\' && server[1] == L'\\') ? L"" : L"\\\\";
    int n = std::swprintf(remote_, sizeof remote_ / sizeof remote_[0], L"%ls%ls\\IPC$", prefix,
                          server);
    if (n < 0 || static_cast<size_t>(n) >= sizeof remote_ / sizeof remote_[0]) {
        remote_[0] = 0;
        return ERROR_BAD_NETPATH;
    }
    DWORD rc = directory_api().add_share_connection(remote_);
    connected_ = rc == NO_ERROR;
    return rc;
}

void ShareConnection::cancel() noexcept {
    if (connected_) directory_api().cancel_share_connection(remote_);
    connected_ = false;
}

} // namespace vz
