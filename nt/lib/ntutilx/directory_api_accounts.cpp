// The real calls behind the account, group, logon-right and universal-name
// entries of vz::DirectoryApi.
#include "ntutilx/directory_api.h"
#include <winnetwk.h>

namespace vz {

DWORD DirectoryApi::real_net_user_add(const wchar_t *server, DWORD level, BYTE *record,
                                      DWORD *parm_error) {
    return ::NetUserAdd(server, level, record, parm_error);
}
DWORD DirectoryApi::real_net_user_del(const wchar_t *server, const wchar_t *user) {
    return ::NetUserDel(server, user);
}
DWORD DirectoryApi::real_net_group_add(const wchar_t *server, DWORD level, BYTE *record,
                                       DWORD *parm_error) {
    return ::NetGroupAdd(server, level, record, parm_error);
}
DWORD DirectoryApi::real_net_group_del(const wchar_t *server, const wchar_t *group) {
    return ::NetGroupDel(server, group);
}
DWORD DirectoryApi::real_net_group_add_user(const wchar_t *server, const wchar_t *group,
                                            const wchar_t *user) {
    return ::NetGroupAddUser(server, group, user);
}
DWORD DirectoryApi::real_net_group_del_user(const wchar_t *server, const wchar_t *group,
                                            const wchar_t *user) {
    return ::NetGroupDelUser(server, group, user);
}
DWORD DirectoryApi::real_net_local_group_add(const wchar_t *server, DWORD level, BYTE *record,
                                             DWORD *parm_error) {
    return ::NetLocalGroupAdd(server, level, record, parm_error);
}
DWORD DirectoryApi::real_net_local_group_del(const wchar_t *server, const wchar_t *group) {
    return ::NetLocalGroupDel(server, group);
}
DWORD DirectoryApi::real_net_local_group_add_member(const wchar_t *server, const wchar_t *group,
                                                    PSID member) {
    LOCALGROUP_MEMBERS_INFO_0 info = {member};
    return ::NetLocalGroupAddMembers(server, group, 0, reinterpret_cast<BYTE *>(&info), 1);
}
DWORD DirectoryApi::real_net_local_group_del_member(const wchar_t *server, const wchar_t *group,
                                                    PSID member) {
    LOCALGROUP_MEMBERS_INFO_0 info = {member};
    return ::NetLocalGroupDelMembers(server, group, 0, reinterpret_cast<BYTE *>(&info), 1);
}
DWORD DirectoryApi::real_net_local_group_get_members(const wchar_t *server, const wchar_t *group,
                                                     DWORD level, BYTE **buffer_out,
                                                     DWORD preferred_size, DWORD *read_out,
                                                     DWORD *total_out, DWORD_PTR *resume) {
    return ::NetLocalGroupGetMembers(server, group, level, buffer_out, preferred_size, read_out,
                                     total_out, resume);
}
NTSTATUS DirectoryApi::real_lsa_add_account_rights(LSA_HANDLE policy, PSID account,
                                                   LSA_UNICODE_STRING *rights, ULONG count) {
    return ::LsaAddAccountRights(policy, account, rights, count);
}
NTSTATUS DirectoryApi::real_lsa_remove_account_rights(LSA_HANDLE policy, PSID account,
                                                      BOOLEAN all_rights,
                                                      LSA_UNICODE_STRING *rights, ULONG count) {
    return ::LsaRemoveAccountRights(policy, account, all_rights, rights, count);
}
NTSTATUS DirectoryApi::real_lsa_enumerate_account_rights(LSA_HANDLE policy, PSID account,
                                                         LSA_UNICODE_STRING **rights_out,
                                                         ULONG *count_out) {
    return ::LsaEnumerateAccountRights(policy, account, rights_out, count_out);
}
DWORD DirectoryApi::real_get_universal_name(const char *local_path, DWORD level, void *buffer,
                                            DWORD *size) {
    return ::WNetGetUniversalNameA(local_path, level, buffer, size);
}

} // namespace vz
