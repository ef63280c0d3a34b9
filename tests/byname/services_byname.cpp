// Service control and access control called by name: a service running
// testsvc.exe installed, started with its arguments, answering over its pipe,
// stopped and removed; missing services; the DACLs of a registry key and a
// directory tree changed as the grant table says.
#include "byname.h"
#include "vztest.h"
#include "service_lock.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstdio>
#include <string>

namespace {

typedef int (*install_fn)(int, const char *, const char *, const char *, int *);
typedef int (*index_status_fn)(int, int *);
typedef int (*wait_fn)(int, int, unsigned int, int *);
typedef int (*query_acct_fn)(int, char *, DWORD, int *);
typedef DWORD (*group_access_fn)(const char *, const char *);
typedef DWORD (*rgy_group_access_fn)(HKEY, const char *, const char *);
typedef int (*path_fn)(const char *);

TEST(ByNameServices, ExportsResolveAndInternalsStayInternal) {
    for (const char *n : {"varuzav_install_service", "varuzav_remove_service",
                          "varuzav_stop_service", "varuzav_wait_service",
                          "varuzav_compare_brkd_svc_acct", "varuzav_query_svc_acct",
                          "varuzav_set_brkd_deps", "varuzav_install_vdd", "varuzav_uninstall_vdd",
                          "varuzav_delete_on_reboot", "varuzav_group_access",
                          "varuzav_rgy_group_access", "varuzav_is_writeable",
                          "varuzav_can_write_file"})
        EXPECT_NE(GetProcAddress(byname::dll(), n), nullptr) << n;
    for (const char *n : {"build_service_command", "run_test_service", "varuzav_name_test_service",
                          "varuzav_process_acl", "varuzav_process_directory"})
        EXPECT_EQ(GetProcAddress(byname::dll(), n), nullptr) << n;
}

TEST(ByNameServices, TestsvcInstalledAnswersOverItsPipeAndIsRemoved) {
    vzt::ServiceManagerLock lock;
    std::string bin = vzt::self_dir();
    ASSERT_TRUE(vzt::warm_up_service_manager(bin + "testsvc.exe"));
    vzt::remove_service_hard("Brkd");
    auto install = byname::fn<install_fn>("varuzav_install_service");
    auto remove = byname::fn<index_status_fn>("varuzav_remove_service");
    auto stop = byname::fn<index_status_fn>("varuzav_stop_service");
    auto wait = byname::fn<wait_fn>("varuzav_wait_service");
    auto query = byname::fn<query_acct_fn>("varuzav_query_svc_acct");
    ASSERT_TRUE(install && remove && stop && wait && query);

    // The broker's row, with testsvc.exe as its executable.
    vzt::TempDir dir;
    CreateDirectoryA(dir.file("bin").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((bin + "testsvc.exe").c_str(), dir.file("bin\\brkd_server.exe").c_str(),
                          FALSE));
    int status = -1;
    ASSERT_EQ(install(0, dir.path().c_str(), nullptr, nullptr, &status), 1);
    EXPECT_EQ(status, 0);
    char account[64] = {};
    EXPECT_EQ(query(0, account, sizeof account, &status), 1);
    EXPECT_STREQ(account, "LocalSystem");

    // Started as the password test starts it, with the group, the pipe's
    // suffix and the server's process: it writes its answer to the pipe
    // named after the service and the suffix, of this process.
    const char suffix[] = "00112233445566778899aabbccddeeff";
    std::string server = "server=" + std::to_string(GetCurrentProcessId());
    std::string pipe_arg = std::string("pipe=") + suffix;
    HANDLE pipe = CreateNamedPipeA(
        (std::string("\\\\.\\pipe\\zelcor.Brkd.") + suffix).c_str(), PIPE_ACCESS_INBOUND,
        PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 64, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE svc = OpenServiceA(scm, "Brkd", SERVICE_START);
    const char *argv[] = {"BUILTIN\\Administrators", pipe_arg.c_str(), server.c_str()};
    ASSERT_TRUE(StartServiceA(svc, 3, argv));
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    EXPECT_EQ(wait(0, 1, 10000, &status), 1);
    // It has written and closed its end by the time it runs: the answer
    // waits in the pipe.
    DWORD answer = 0, n = 0;
    EXPECT_TRUE(ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED ||
                GetLastError() == ERROR_NO_DATA);
    EXPECT_TRUE(ReadFile(pipe, &answer, sizeof answer, &n, nullptr));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(answer, 1u);
    CloseHandle(pipe);

    EXPECT_EQ(stop(0, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(wait(0, 0, 10000, &status), 1);
    EXPECT_EQ(remove(0, &status), 1);
    EXPECT_EQ(status, 0);

    // Missing: the stop is needless (1060), the removal succeeds.
    EXPECT_EQ(stop(0, &status), 1);
    EXPECT_EQ(status, ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(remove(0, &status), 1);
    EXPECT_EQ(status, 0);
    vzt::remove_service_hard("Brkd");
}

std::string dacl_sddl(const std::string &name, SE_OBJECT_TYPE type) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoA(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return "(error)";
    char *text = nullptr;
    ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
    std::string s = text ? text : "";
    LocalFree(text);
    LocalFree(sd);
    return s;
}

TEST(ByNameServices, GrantTableOnAKeyAndATree) {
    auto key_access = byname::fn<rgy_group_access_fn>("varuzav_rgy_group_access");
    auto group_access = byname::fn<group_access_fn>("varuzav_group_access");
    auto can_write = byname::fn<path_fn>("varuzav_can_write_file");
    ASSERT_TRUE(key_access && group_access && can_write);

    char key[80];
    std::snprintf(key, sizeof key, "Software\\vzt-byname-acl-%lu", GetCurrentProcessId());
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key, &k), 0);
    RegCloseKey(k);
    ASSERT_EQ(key_access(HKEY_CURRENT_USER, key, "Power Users"), 0u);
    std::string sddl = dacl_sddl(std::string("CURRENT_USER\\") + key, SE_REGISTRY_KEY);
    RegDeleteTreeA(HKEY_CURRENT_USER, key);
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    EXPECT_NE(sddl.find("(A;CI;KA;;;PU)"), std::string::npos) << sddl;
    EXPECT_NE(sddl.find("D:P"), std::string::npos) << sddl;
    EXPECT_EQ(sddl.find(";ID;"), std::string::npos) << sddl;

    // A tree, with "EVERYONE": directories get full control, files read and
    // execute (what Wine's permission bits keep: Everyone's write bit).
    vzt::TempDir dir;
    std::string sub = dir.file("sub");
    CreateDirectoryA(sub.c_str(), nullptr);
    vzt::write_file(sub + "\\f.dat", "x");
    ASSERT_EQ(group_access(dir.path().c_str(), "EVERYONE"), 0u);
    std::string dir_sddl = dacl_sddl(sub, SE_FILE_OBJECT);
    std::string file_sddl = dacl_sddl(sub + "\\f.dat", SE_FILE_OBJECT);
    EXPECT_NE(dir_sddl.find("0x1301ff;;;WD)"), std::string::npos) << dir_sddl;
    EXPECT_NE(file_sddl.find("0x1200a9;;;WD)"), std::string::npos) << file_sddl;
    EXPECT_EQ(can_write((sub + "\\probe.tmp").c_str()), 1);
    EXPECT_EQ(GetFileAttributesA((sub + "\\probe.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace

namespace {

TEST(ByNameServices, AdminToolServiceAclAndReport) {
    vzt::ServiceManagerLock lock;
    std::string tool = "\"" + vzt::self_dir() + "zcadmin.exe\"";
    vzt::remove_service_hard("VoziRov");
    vzt::TempDir dir;
    vzt::ChildResult r = vzt::run_command(tool + " service install 1 \"" + dir.path() + "\"");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool + " service query 1");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("Orvent Lock Manager"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(dir.path() + "\\bin\\vozirov.exe"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("stopped"), std::string::npos) << r.output;
    r = vzt::run_command(tool + " report");
    EXPECT_NE(r.output.find("== services =="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("1  VoziRov      installed  stopped        LocalSystem"),
              std::string::npos) << r.output;
    EXPECT_NE(r.output.find("0  Brkd         not installed"), std::string::npos) << r.output;
    r = vzt::run_command(tool + " service stop 1");
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_NE(r.output.find("not running, nothing to stop"), std::string::npos) << r.output;
    r = vzt::run_command(tool + " service remove 1 --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool + " service query 1");
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_NE(r.output.find("row 1 (VoziRov): not installed"), std::string::npos) << r.output;
    r = vzt::run_command(tool + " service install 9 C:\\");
    EXPECT_EQ(r.exit_code, 2u) << r.output;

    char key[80];
    std::snprintf(key, sizeof key, "Software\\vzt-zcadmin-acl-%lu", GetCurrentProcessId());
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key, &k), 0);
    RegCloseKey(k);
    std::string target = std::string("HKCU\\") + key;
    r = vzt::run_command(tool + " acl key " + target + " \"Power Users\" --yes");
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    r = vzt::run_command(tool + " acl show " + target);
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find("(A;CI;KA;;;PU)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("S-1-5-32-547   0xf003f full control"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("containers"), std::string::npos) << r.output;
    r = vzt::run_command(tool + " acl writable \"" + dir.path() + "\"");
    EXPECT_NE(r.output.find("writable: the DACL grants it and a test file could be created"), std::string::npos)
        << r.output;
    r = vzt::run_command(tool + " acl grant \"" + dir.file("missing") + "\" EVERYONE");
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_NE(r.output.find("error 2"), std::string::npos) << r.output;
}

} // namespace

namespace {

DWORD open_handles() {
    DWORD n = 0, flags = 0;
    for (ULONG_PTR v = 4; v < 0x10000; v += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    return n;
}

TEST(ByNameServices, RepeatedCallsOnEveryPathKeepTheHandleCount) {
    vzt::ServiceManagerLock lock;
    auto install = byname::fn<install_fn>("varuzav_install_service");
    auto remove = byname::fn<index_status_fn>("varuzav_remove_service");
    auto stop = byname::fn<index_status_fn>("varuzav_stop_service");
    auto wait = byname::fn<wait_fn>("varuzav_wait_service");
    auto query = byname::fn<query_acct_fn>("varuzav_query_svc_acct");
    auto group_access = byname::fn<group_access_fn>("varuzav_group_access");
    auto key_access = byname::fn<rgy_group_access_fn>("varuzav_rgy_group_access");
    auto writeable = byname::fn<path_fn>("varuzav_is_writeable");
    auto can_write = byname::fn<path_fn>("varuzav_can_write_file");
    ASSERT_TRUE(install && remove && stop && wait && query && group_access && key_access &&
                writeable && can_write);
    vzt::remove_service_hard("VoziRov");
    vzt::TempDir dir;
    vzt::write_file(dir.file("f.dat"), "x");
    auto round = [&] {
        int status = 0;
        char buf[64];
        install(1, dir.path().c_str(), nullptr, nullptr, &status);
        install(1, dir.path().c_str(), nullptr, nullptr, &status);     // reconfigure
        query(1, buf, sizeof buf, &status);
        stop(1, &status);
        wait(1, 0, 0, &status);
        remove(1, &status);
        remove(1, &status);
        stop(1, &status);
        query(1, buf, sizeof buf, &status);
        group_access(dir.path().c_str(), "EVERYONE");
        group_access(dir.file("missing").c_str(), "EVERYONE");
        key_access(HKEY_CURRENT_USER, "Software\\vzt-no-such-key", "EVERYONE");
        writeable(dir.file("f.dat").c_str());
        can_write(dir.file("f.dat").c_str());
        can_write(dir.file("new.dat").c_str());
    };
    round();
    DWORD before = open_handles();
    for (int i = 0; i < 5; ++i) round();
    EXPECT_EQ(open_handles(), before);
}

} // namespace
