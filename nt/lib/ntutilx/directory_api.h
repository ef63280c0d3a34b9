// The directory services the identity caches ask: the local security
// authority (policy information, trusted domains and their POSIX offsets),
// domain-controller discovery, share connections to a controller's "\IPC$",
// the network-management user and group queries, and the account lookups.
//
// Every entry's default is the real Win32 call. Tests install a simulated
// directory with set_directory_api(); memory that an entry hands out is
// released with the same table's free entries (free_lsa for the LSA entries,
// free_net for the discovery and network-management ones).
#pragma once
#include <windows.h>
#include <ntsecapi.h>
#include <dsgetdc.h>
#include <lm.h>

namespace vz {

struct DirectoryApi {
    // ---- local security authority (results are NTSTATUS values) ----------
    // system: null for the local machine, else the server's name.
    NTSTATUS (*lsa_open_policy)(const LSA_UNICODE_STRING *system, ACCESS_MASK access,
                                LSA_HANDLE *policy_out);
    NTSTATUS (*lsa_close)(LSA_HANDLE policy);
    NTSTATUS (*lsa_query_information_policy)(LSA_HANDLE policy, POLICY_INFORMATION_CLASS cls,
                                             void **buffer_out);
    NTSTATUS (*lsa_enumerate_trusted_domains)(LSA_HANDLE policy, LSA_ENUMERATION_HANDLE *context,
                                              void **buffer_out, ULONG preferred_size,
                                              ULONG *count_out);
    NTSTATUS (*lsa_query_trusted_domain_info)(LSA_HANDLE policy, PSID domain_sid,
                                              TRUSTED_INFORMATION_CLASS cls, void **buffer_out);
    NTSTATUS (*free_lsa)(void *buffer);

    // ---- controller discovery (results are Windows error codes) ----------
    DWORD (*ds_get_dc_name)(const wchar_t *computer, const wchar_t *domain, GUID *domain_guid,
                            const wchar_t *site, ULONG flags, DOMAIN_CONTROLLER_INFOW **info_out);
    DWORD (*net_get_dc_name)(const wchar_t *server, const wchar_t *domain, BYTE **name_out);
    DWORD (*net_get_any_dc_name)(const wchar_t *server, const wchar_t *domain, BYTE **name_out);

    // ---- share connection to "\\server\IPC$" ------------------------------
    // Connects with an empty user name and password; cancel updates the
    // profile and forces the disconnection.
    DWORD (*add_share_connection)(const wchar_t *remote);
    DWORD (*cancel_share_connection)(const wchar_t *remote);

    // ---- network management -----------------------------------------------
    DWORD (*net_group_get_info)(const wchar_t *server, const wchar_t *group, DWORD level,
                                BYTE **buffer_out);
    DWORD (*net_user_get_info)(const wchar_t *server, const wchar_t *user, DWORD level,
                               BYTE **buffer_out);
    DWORD (*net_user_get_groups)(const wchar_t *server, const wchar_t *user, DWORD level,
                                 BYTE **buffer_out, DWORD preferred_size, DWORD *read_out,
                                 DWORD *total_out);
    DWORD (*net_user_get_local_groups)(const wchar_t *server, const wchar_t *user, DWORD level,
                                       DWORD flags, BYTE **buffer_out, DWORD preferred_size,
                                       DWORD *read_out, DWORD *total_out);
    DWORD (*free_net)(void *buffer);

    // ---- account lookups (BOOL results, the error in GetLastError) --------
    BOOL (*lookup_account_name_a)(const char *system, const char *name, PSID sid,
                                  DWORD *sid_size, char *domain, DWORD *domain_size,
                                  SID_NAME_USE *use);
    BOOL (*lookup_account_name_w)(const wchar_t *system, const wchar_t *name, PSID sid,
                                  DWORD *sid_size, wchar_t *domain, DWORD *domain_size,
                                  SID_NAME_USE *use);
    BOOL (*lookup_account_sid_a)(const char *system, PSID sid, char *name, DWORD *name_size,
                                 char *domain, DWORD *domain_size, SID_NAME_USE *use);
    BOOL (*lookup_account_sid_w)(const wchar_t *system, PSID sid, wchar_t *name,
                                 DWORD *name_size, wchar_t *domain, DWORD *domain_size,
                                 SID_NAME_USE *use);

    // ---- install bookkeeping: job scheduler and server information --------
    // (Windows error codes). The job enumeration never raises: a structured
    // exception of the scheduler's RPC client (the "Schedule" service is not
    // running) comes back as its code (1753 and the like).
    DWORD (*net_schedule_job_enum)(const wchar_t *server, BYTE **buffer_out,
                                   DWORD preferred_size, DWORD *read_out, DWORD *total_out,
                                   DWORD *resume_handle);
    DWORD (*net_schedule_job_del)(const wchar_t *server, DWORD min_job_id, DWORD max_job_id);
    DWORD (*net_schedule_job_add)(const wchar_t *server, BYTE *info, DWORD *job_id_out);
    DWORD (*net_server_get_info)(const wchar_t *server, DWORD level, BYTE **buffer_out);

    // ---- accounts, groups and logon rights ----------------------------------
    // Network-management user, group and local-group administration (server
    // null: this machine), the LSA account rights, and the universal form of a
    // drive path. Each entry defaults to its real call, so a table that leaves
    // them out keeps the real ones.
    DWORD (*net_user_add)(const wchar_t *server, DWORD level, BYTE *record,
                          DWORD *parm_error) = real_net_user_add;
    DWORD (*net_user_del)(const wchar_t *server, const wchar_t *user) = real_net_user_del;
    DWORD (*net_group_add)(const wchar_t *server, DWORD level, BYTE *record,
                           DWORD *parm_error) = real_net_group_add;
    DWORD (*net_group_del)(const wchar_t *server, const wchar_t *group) = real_net_group_del;
    DWORD (*net_group_add_user)(const wchar_t *server, const wchar_t *group,
                                const wchar_t *user) = real_net_group_add_user;
    DWORD (*net_group_del_user)(const wchar_t *server, const wchar_t *group,
                                const wchar_t *user) = real_net_group_del_user;
    DWORD (*net_local_group_add)(const wchar_t *server, DWORD level, BYTE *record,
                                 DWORD *parm_error) = real_net_local_group_add;
    DWORD (*net_local_group_del)(const wchar_t *server,
                                 const wchar_t *group) = real_net_local_group_del;
    DWORD (*net_local_group_add_member)(const wchar_t *server, const wchar_t *group,
                                        PSID member) = real_net_local_group_add_member;
    DWORD (*net_local_group_del_member)(const wchar_t *server, const wchar_t *group,
                                        PSID member) = real_net_local_group_del_member;
    // Members of a local group: a batch of at most preferred_size bytes
    // (NERR_BufTooSmall when not even one entry fits; ERROR_MORE_DATA with
    // a partial batch), resumed with *resume.
    DWORD (*net_local_group_get_members)(const wchar_t *server, const wchar_t *group,
                                         DWORD level, BYTE **buffer_out, DWORD preferred_size,
                                         DWORD *read_out, DWORD *total_out,
                                         DWORD_PTR *resume) = real_net_local_group_get_members;
    NTSTATUS (*lsa_add_account_rights)(LSA_HANDLE policy, PSID account, LSA_UNICODE_STRING *rights,
                                       ULONG count) = real_lsa_add_account_rights;
    NTSTATUS (*lsa_remove_account_rights)(LSA_HANDLE policy, PSID account, BOOLEAN all_rights,
                                          LSA_UNICODE_STRING *rights,
                                          ULONG count) = real_lsa_remove_account_rights;
    // The rights are freed with free_lsa.
    NTSTATUS (*lsa_enumerate_account_rights)(LSA_HANDLE policy, PSID account,
                                             LSA_UNICODE_STRING **rights_out,
                                             ULONG *count_out) = real_lsa_enumerate_account_rights;
    // WNetGetUniversalNameA (buffer and *size in bytes).
    DWORD (*get_universal_name)(const char *local_path, DWORD level, void *buffer,
                                DWORD *size) = real_get_universal_name;

    static DWORD real_net_user_add(const wchar_t *, DWORD, BYTE *, DWORD *);
    static DWORD real_net_user_del(const wchar_t *, const wchar_t *);
    static DWORD real_net_group_add(const wchar_t *, DWORD, BYTE *, DWORD *);
    static DWORD real_net_group_del(const wchar_t *, const wchar_t *);
    static DWORD real_net_group_add_user(const wchar_t *, const wchar_t *, const wchar_t *);
    static DWORD real_net_group_del_user(const wchar_t *, const wchar_t *, const wchar_t *);
    static DWORD real_net_local_group_add(const wchar_t *, DWORD, BYTE *, DWORD *);
    static DWORD real_net_local_group_del(const wchar_t *, const wchar_t *);
    static DWORD real_net_local_group_add_member(const wchar_t *, const wchar_t *, PSID);
    static DWORD real_net_local_group_del_member(const wchar_t *, const wchar_t *, PSID);
    static DWORD real_net_local_group_get_members(const wchar_t *, const wchar_t *, DWORD, BYTE **,
                                                  DWORD, DWORD *, DWORD *, DWORD_PTR *);
    static NTSTATUS real_lsa_add_account_rights(LSA_HANDLE, PSID, LSA_UNICODE_STRING *, ULONG);
    static NTSTATUS real_lsa_remove_account_rights(LSA_HANDLE, PSID, BOOLEAN,
                                                   LSA_UNICODE_STRING *, ULONG);
    static NTSTATUS real_lsa_enumerate_account_rights(LSA_HANDLE, PSID, LSA_UNICODE_STRING **,
                                                      ULONG *);
    static DWORD real_get_universal_name(const char *, DWORD, void *, DWORD *);
};

// The table in use (the real calls unless a test installed another).
const DirectoryApi &directory_api() noexcept;
// Installs a table (copied); null restores the real calls.
void set_directory_api(const DirectoryApi *api) noexcept;
// The real calls.
const DirectoryApi &real_directory_api() noexcept;

// Owners for memory handed out by the table in use.
class DirLsaMemory {
public:
    DirLsaMemory() noexcept = default;
    ~DirLsaMemory() { reset(); }
    DirLsaMemory(const DirLsaMemory &) = delete;
    DirLsaMemory &operator=(const DirLsaMemory &) = delete;
    void **put() noexcept { reset(); return &p_; }
    void *get() const noexcept { return p_; }
    void reset() noexcept {
        if (p_) directory_api().free_lsa(p_);
        p_ = nullptr;
    }
private:
    void *p_ = nullptr;
};

class DirNetBuffer {
public:
    DirNetBuffer() noexcept = default;
    explicit DirNetBuffer(void *p) noexcept : p_(p) {}
    ~DirNetBuffer() { reset(); }
    DirNetBuffer(const DirNetBuffer &) = delete;
    DirNetBuffer &operator=(const DirNetBuffer &) = delete;
    DirNetBuffer(DirNetBuffer &&o) noexcept : p_(o.release()) {}
    DirNetBuffer &operator=(DirNetBuffer &&o) noexcept {
        if (this != &o) { reset(); p_ = o.release(); }
        return *this;
    }
    BYTE **put() noexcept { reset(); return reinterpret_cast<BYTE **>(&p_); }
    void *get() const noexcept { return p_; }
    void *release() noexcept { void *p = p_; p_ = nullptr; return p; }
    void reset() noexcept {
        if (p_) directory_api().free_net(p_);
        p_ = nullptr;
    }
private:
    void *p_ = nullptr;
};

class DirLsaPolicy {
public:
    DirLsaPolicy() noexcept = default;
    ~DirLsaPolicy() { reset(); }
    DirLsaPolicy(const DirLsaPolicy &) = delete;
    DirLsaPolicy &operator=(const DirLsaPolicy &) = delete;
    LSA_HANDLE *put() noexcept { reset(); return &h_; }
    LSA_HANDLE get() const noexcept { return h_; }
    void reset() noexcept {
        if (h_) directory_api().lsa_close(h_);
        h_ = nullptr;
    }
private:
    LSA_HANDLE h_ = nullptr;
};

// A share connection to "\\server\IPC$" that is cancelled when the owner
// goes (only when it was made).
class ShareConnection {
public:
    ShareConnection() = default;
    ~ShareConnection() { cancel(); }
    ShareConnection(const ShareConnection &) = delete;
    ShareConnection &operator=(const ShareConnection &) = delete;
    // Connects to server's IPC$ (server with or without its leading "\\");
    // returns the error code. An existing connection is cancelled first.
    DWORD connect(const wchar_t *server);
    void cancel() noexcept;
    bool connected() const noexcept { return connected_; }
private:
    wchar_t remote_[300] = {};
    bool connected_ = false;
};

} // namespace vz
