// The password test: the account and its password start the transient test
// service, which reports whether the account is a member of the group.
#include "services/password_test.h"
#include <atomic>
#include <cstring>
#include "ntregy/regpath.h"
#include "ntutil/platform.h"
#include "varuzav.h"
#include "services/password_test_logic.h"
#include "services/services.h"
#include "w32/handles.h"

namespace vz {
namespace {

std::atomic<ProfileDirectorySource> g_profile_source{nullptr};

constexpr DWORD kPlatformNt4 = 0x200;

DWORD profile_directory(char (&out)[260]) noexcept {
    DWORD size = sizeof out;
    ProfileDirectorySource source = g_profile_source.load(std::memory_order_acquire);
    Module userenv;
    if (!source) {
        userenv.reset(load_system_library(L"USERENV.DLL"));
        if (!userenv) {
            DWORD e = ::GetLastError();
            return e ? e : kNoTestDirectory;
        }
        source = reinterpret_cast<ProfileDirectorySource>(reinterpret_cast<void *>(
            ::GetProcAddress(userenv.get(), "GetAllUsersProfileDirectoryA")));
        if (!source) {
            DWORD e = ::GetLastError();
            return e ? e : kNoTestDirectory;
        }
    }
    ::SetLastError(0);
    if (!source(out, &size)) {
        DWORD e = ::GetLastError();
        out[0] = '\0';
        return e ? e : kNoTestDirectory;
    }
    out[sizeof out - 1] = '\0';
    return out[0] ? 0 : kNoTestDirectory;
}

// The copy in the test directory, deleted when the test ends.
struct TestCopy {
    char path[kTestDirChars] = {};
    bool made = false;
    ~TestCopy() {
        if (made) delete_test_copy(path);
    }
};

bool same_directory(const char *a, const char *b) noexcept {
    return ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

} // namespace

void set_profile_directory_source(ProfileDirectorySource source) noexcept {
    g_profile_source.store(source, std::memory_order_release);
}

DWORD find_test_directory(char (&out)[260]) noexcept {
    out[0] = '\0';
    if (nt_osinfo() == kPlatformNt4) {
        LONG rc = ntregy_get_value(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                   "ProgramFilesDir", reinterpret_cast<BYTE *>(out),
                                   sizeof out - 1, nullptr);
        out[sizeof out - 1] = '\0';
        if (rc != ERROR_SUCCESS) out[0] = '\0';
        return static_cast<DWORD>(rc);
    }
    return profile_directory(out);
}

} // namespace vz

using namespace vz;

// The password is handed to the service manager alone: it is never traced,
// logged or written anywhere here.
extern "C" DWORD varuzav_verify_user_password(const char *dir, const char *account,
                                              const char *group, const char *password) {
    try {
        if (!dir) return ERROR_INVALID_PARAMETER;
        char domain[kPasswordAccountBytes];
        if (DWORD rc = account_domain_part(account, domain)) return rc;
        char test_dir[kTestDirChars];
        if (DWORD rc = find_test_directory(test_dir)) return rc;

        // The test executable runs from the test directory: a copy when the
        // given directory is another one.
        TestCopy copy;
        if (!same_directory(dir, test_dir)) {
            if (!test_dir_fits(dir) || !test_dir_fits(test_dir)) return ERROR_BUFFER_OVERFLOW;
            char source[kTestDirChars];
            LeadByteTest lead = active_lead_byte_test();
            if (DWORD rc = test_executable_path(dir, source, sizeof source, lead)) return rc;
            if (DWORD rc = test_executable_path(test_dir, copy.path, sizeof copy.path, lead))
                return rc;
            if (DWORD rc = place_protected_copy(source, copy.path)) return rc;
            copy.made = true;
        }

        varuzav_name_test_service();
        int status = 0;
        DWORD answer = 0;
        if (varuzav_install_service(kTestServiceRow, test_dir, account, password, &status)) {
            run_test_service(group, &answer, &status, domain);
            int ignored = 0;
            varuzav_remove_service(kTestServiceRow, &ignored);
        } else if (status == 0) {
            status = ERROR_SERVICE_DOES_NOT_EXIST;
        }
        DWORD result = static_cast<DWORD>(status);
        if (result == 0 && answer == 0) result = ERROR_MEMBER_NOT_IN_GROUP;
        return result;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
