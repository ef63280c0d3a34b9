#include "testsvc_binary.h"
#include <sddl.h>
#include <cstdio>
#include <vector>
#include "session.h"

namespace zcmsica {

namespace {

std::string code_text(DWORD code) {
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof buf, nullptr);
    while (n && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.')) --n;
    return std::to_string(code) + (n ? " (" + std::string(buf, n) + ")" : "");
}

struct LocalMemory {
    PSECURITY_DESCRIPTOR p = nullptr;
    ~LocalMemory() {
        if (p) LocalFree(p);
    }
};
struct File {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~File() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

} // namespace

TestServiceCopy::~TestServiceCopy() {
    if (!file_.empty()) DeleteFileA(file_.c_str());
    if (!dir_.empty()) RemoveDirectoryA(dir_.c_str());
}

DWORD TestServiceCopy::extract(MSIHANDLE session, std::string *why) {
    // A new folder below the system's own temporary folder, made with a
    // protected list (the system and the administrators): nobody else can
    // put or change a file in it. A name that exists already is never used.
    char windows[MAX_PATH];
    UINT wn = GetSystemWindowsDirectoryA(windows, MAX_PATH);
    if (wn == 0 || wn >= MAX_PATH - 64) {
        *why = "the Windows folder cannot be found";
        return ERROR_PATH_NOT_FOUND;
    }
    LocalMemory sd;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                              SDDL_REVISION_1, &sd.p, nullptr)) {
        DWORD rc = GetLastError();
        *why = "the password test's folder access list cannot be made: " + code_text(rc);
        return rc;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.p, FALSE};
    DWORD rc = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 16 && rc == ERROR_ALREADY_EXISTS; ++attempt) {
        char name[MAX_PATH + 64];
        std::snprintf(name, sizeof name, "%s\\Temp\\zcmsica-%lu-%lu-%d", windows, GetCurrentProcessId(),
                      GetTickCount(), attempt);
        rc = CreateDirectoryA(name, &sa) ? 0 : GetLastError();
        if (rc == 0) dir_ = name;
    }
    if (rc != 0) {
        *why = "the password test's folder cannot be made: " + code_text(rc);
        return rc;
    }

    MsiRecord db(MsiGetActiveDatabase(session));
    MSIHANDLE view_handle = 0;
    UINT mrc = db.get() ? MsiDatabaseOpenViewA(db.get(), "SELECT `Data` FROM `Binary` WHERE `Name` = 'ZcTestSvc'",
                                               &view_handle)
                        : ERROR_INVALID_HANDLE;
    MsiRecord view(view_handle);
    MSIHANDLE row_handle = 0;
    if (mrc == ERROR_SUCCESS) mrc = MsiViewExecute(view.get(), 0);
    if (mrc == ERROR_SUCCESS) mrc = MsiViewFetch(view.get(), &row_handle);
    MsiRecord row(row_handle);
    if (mrc != ERROR_SUCCESS) {
        *why = "the package holds no password-test service (Binary row ZcTestSvc): " + std::to_string(mrc);
        return mrc;
    }
    file_ = dir_ + "\\testsvc.exe";
    File out;
    out.h = CreateFileA(file_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.h == INVALID_HANDLE_VALUE) {
        rc = GetLastError();
        file_.clear();
        *why = "the password-test service cannot be written: " + code_text(rc);
        return rc;
    }
    std::vector<char> buf(64 * 1024);
    for (;;) {
        DWORD n = static_cast<DWORD>(buf.size());
        mrc = MsiRecordReadStream(row.get(), 1, buf.data(), &n);
        if (mrc != ERROR_SUCCESS) {
            *why = "the password-test service cannot be read from the package: " + std::to_string(mrc);
            return mrc;
        }
        if (n == 0) break;
        DWORD written = 0;
        if (!WriteFile(out.h, buf.data(), n, &written, nullptr) || written != n) {
            rc = GetLastError();
            *why = "the password-test service cannot be written: " + code_text(rc);
            return rc ? rc : ERROR_WRITE_FAULT;
        }
    }
    return 0;
}

} // namespace zcmsica
