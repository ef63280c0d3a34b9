// Creating and deleting the service account.
#include <cstdlib>
#include "accounts/accounts.h"

using namespace vz;

namespace {

const wchar_t kAccountComment[] = L"Account for all Zelcor service processes";
const wchar_t kAccountFullName[] = L"Zelcor BRKD";
const wchar_t kAnyLogonServer[] = L"\\\\*";
constexpr DWORD kAccountFlags = UF_SCRIPT | UF_NORMAL_ACCOUNT | UF_DONT_EXPIRE_PASSWD;   // 0x10201

// A number of the system default locale (read as text of at most 10
// characters), 0 when it cannot be read.
DWORD locale_number(LCTYPE type) noexcept {
    char text[11] = {};
    if (!::GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, type, text, sizeof text)) return 0;
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

} // namespace

extern "C" DWORD varuzav_add_user(const char *domain, const char *user, const char *password,
                                  int *existed) {
    try {
        if (existed) *existed = 0;
        WideArg wide_user(user);
        if (wide_user.status()) return wide_user.status();
        WideArg wide_password(password, true);
        if (wide_password.status()) return wide_password.status();
        wchar_t empty[1] = {0};
        USER_INFO_2 info = {};
        info.usri2_name = wide_user.get();
        info.usri2_password = wide_password.get();
        info.usri2_password_age = 0;
        info.usri2_priv = USER_PRIV_USER;
        info.usri2_home_dir = empty;
        info.usri2_comment = const_cast<wchar_t *>(kAccountComment);
        info.usri2_flags = kAccountFlags;
        info.usri2_script_path = empty;
        info.usri2_auth_flags = 0;
        info.usri2_full_name = const_cast<wchar_t *>(kAccountFullName);
        info.usri2_acct_expires = TIMEQ_FOREVER;
        info.usri2_max_storage = USER_MAXSTORAGE_UNLIMITED;
        info.usri2_logon_server = const_cast<wchar_t *>(kAnyLogonServer);
        info.usri2_country_code = locale_number(LOCALE_IDEFAULTCOUNTRY);
        info.usri2_code_page = locale_number(LOCALE_IDEFAULTANSICODEPAGE);

        DirNetBuffer dc;
        if (DWORD rc = operation_server(domain, kTraceAddUser, dc)) return rc;
        const wchar_t *server = static_cast<const wchar_t *>(dc.get());
        const DirectoryApi &api = directory_api();
        bool was_there = false;
        DWORD rc = api.net_user_add(server, 2, reinterpret_cast<BYTE *>(&info), nullptr);
        if (rc == NERR_UserExists || rc == ERROR_ALIAS_EXISTS) was_there = true;
        else if (rc != NERR_Success) return rc;
        if (existed) *existed = was_there ? 1 : 0;

        rc = varuzav_grant_logon_svc_right(domain, user);
        // Only an account this call created is taken back.
        if (rc != 0 && !was_there) api.net_user_del(server, wide_user.get());
        return rc;
    } catch (...) {
        return kNoWorkingBuffer;
    }
}

extern "C" DWORD varuzav_remove_user(const char *domain, const char *user) {
    try {
        WideArg wide_user(user);
        if (wide_user.status()) return wide_user.status();
        DirNetBuffer dc;
        if (DWORD rc = operation_server(domain, kTraceRemoveUser, dc)) return rc;
        return directory_api().net_user_del(static_cast<const wchar_t *>(dc.get()),
                                            wide_user.get());
    } catch (...) {
        return kNoWorkingBuffer;
    }
}
