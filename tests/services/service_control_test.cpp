// Install, reconfigure, query, stop, wait and remove the services of the
// table against Wine's service manager.
#include "service_fixture.h"
#include <cstring>
#include <vector>

namespace {

using vzt::InstallDir;

struct Config {
    DWORD type = 0, start = 0, error = 0;
    std::string command, group, account, display;
    std::string deps;           // as QueryServiceConfigA gives them, NULs kept
};

bool read_config(const char *name, Config *out) {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    SC_HANDLE s = OpenServiceA(scm, name, SERVICE_QUERY_CONFIG);
    bool ok = false;
    if (s) {
        std::vector<BYTE> buf(8192);
        DWORD needed = 0;
        auto *c = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
        if (QueryServiceConfigA(s, c, static_cast<DWORD>(buf.size()), &needed)) {
            out->type = c->dwServiceType;
            out->start = c->dwStartType;
            out->error = c->dwErrorControl;
            out->command = c->lpBinaryPathName ? c->lpBinaryPathName : "";
            out->group = c->lpLoadOrderGroup ? c->lpLoadOrderGroup : "";
            out->account = c->lpServiceStartName ? c->lpServiceStartName : "";
            out->display = c->lpDisplayName ? c->lpDisplayName : "";
            out->deps.clear();
            for (const char *d = c->lpDependencies; d && *d; d += std::strlen(d) + 1)
                out->deps += std::string(d) + '|';
            ok = true;
        }
        CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
    return ok;
}

bool start_service(const char *name) {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    SC_HANDLE s = OpenServiceA(scm, name, SERVICE_START);
    bool ok = s && StartServiceA(s, 0, nullptr);
    if (s) CloseServiceHandle(s);
    CloseServiceHandle(scm);
    return ok;
}

// The dependency list that Wine keeps in the service's registry key.
std::string registry_deps(const char *name) {
    std::vector<BYTE> data;
    DWORD type = 0;
    if (!vzt::reg_get_raw(HKEY_LOCAL_MACHINE,
                          std::string("System\\CurrentControlSet\\Services\\") + name,
                          "DependOnService", &type, &data))
        return "(none)";
    std::string s;
    for (size_t i = 0; i < data.size() && data[i];) {
        std::string one(reinterpret_cast<const char *>(&data[i]));
        s += one + '|';
        i += one.size() + 1;
    }
    return s;
}

class ServiceControl : public vzt::ServiceTest {};

TEST_F(ServiceControl, InstallCreatesThenReconfiguresAnExistingService) {
    InstallDir first, second;
    int status = -1;
    ASSERT_EQ(varuzav_install_service(0, first.path().c_str(), nullptr, nullptr, &status), 1);
    EXPECT_EQ(status, 0);
    Config c;
    ASSERT_TRUE(read_config("Brkd", &c));
    EXPECT_EQ(c.type, 0x10u);
    EXPECT_EQ(c.start, 2u);
    EXPECT_EQ(c.error, 1u);
    EXPECT_EQ(c.command, first.path() + "\\bin\\brkd_server.exe");
    EXPECT_EQ(c.display, "Orvent Location Broker");
    EXPECT_EQ(c.account, "LocalSystem");
    // Wine: QueryServiceConfigA gives no dependency list, and CreateServiceA
    // kept only the first dependency of the table's "RpcSs", "TcpIp".
    EXPECT_EQ(c.deps, "");
    EXPECT_EQ(registry_deps("Brkd").substr(0, 6), "RpcSs|");

    // Changed behind the installer's back, then installed again from another
    // directory, with an account: every setting is the table's once more.
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = OpenServiceA(scm, "Brkd", SERVICE_CHANGE_CONFIG);
    ASSERT_TRUE(ChangeServiceConfigA(s, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE,
                                     "C:\\elsewhere.exe", nullptr, nullptr, nullptr, nullptr,
                                     nullptr, "Someone else's"));
    CloseServiceHandle(s);
    CloseServiceHandle(scm);
    std::string spaced = second.path() + "\\Program Files";
    CreateDirectoryA(spaced.c_str(), nullptr);
    ASSERT_EQ(varuzav_install_service(0, spaced.c_str(), ".\\zcsvc", "pw", &status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(read_config("Brkd", &c));
    EXPECT_EQ(c.start, 2u);
    EXPECT_EQ(c.command, "\"" + spaced + "\\bin\\brkd_server.exe\"");
    EXPECT_EQ(c.display, "Orvent Location Broker");
    EXPECT_EQ(c.account, ".\\zcsvc");
    char account[64] = "x";
    EXPECT_EQ(varuzav_query_svc_acct(0, account, sizeof account, &status), 1);
    EXPECT_STREQ(account, ".\\zcsvc");
    char small[4] = "x";
    EXPECT_EQ(varuzav_query_svc_acct(0, small, sizeof small, &status), 1);
    EXPECT_STREQ(small, ".\\z");
}

TEST_F(ServiceControl, OnlyTheBrokerAndTheTestRowTakeAnAccount) {
    InstallDir dir;
    int status = -1;
    for (int row : {1, 2, 4}) {
        ASSERT_EQ(varuzav_install_service(row, dir.path().c_str(), ".\\zcsvc", "pw", &status), 1)
            << row;
        EXPECT_EQ(status, 0);
    }
    Config c;
    ASSERT_TRUE(read_config("VoziRov", &c));
    EXPECT_EQ(c.account, "LocalSystem");
    EXPECT_EQ(c.command, dir.path() + "\\bin\\vozirov.exe");
    ASSERT_TRUE(read_config("Lyfs", &c));
    EXPECT_EQ(c.type, 0x2u);
    EXPECT_EQ(c.start, 3u);
    EXPECT_EQ(c.command, "\\SystemRoot\\system32\\drivers\\lyfs40.sys");   // the directory is not used
    EXPECT_EQ(c.group, "NetworkProvider");
    EXPECT_NE(c.account, ".\\zcsvc");
    EXPECT_EQ(registry_deps("Lyfs").substr(0, 6), "TcpIp|");
    // Row 3 is the other build of the same driver service: a reconfiguration.
    ASSERT_EQ(varuzav_install_service(3, dir.path().c_str(), nullptr, nullptr, &status), 1);
    ASSERT_TRUE(read_config("Lyfs", &c));
    EXPECT_EQ(c.command, "\\SystemRoot\\system32\\drivers\\lyfs50.sys");
    ASSERT_TRUE(read_config("zccredmgr", &c));
    EXPECT_EQ(c.account, "LocalSystem");
    EXPECT_EQ(registry_deps("zccredmgr").substr(0, 5), "Lyfs|");   // Wine may add junk behind
}

TEST_F(ServiceControl, StopAndRemoveRunningStoppedAndMissingServices) {
    InstallDir dir;
    int status = -1;
    ASSERT_EQ(varuzav_install_service(1, dir.path().c_str(), nullptr, nullptr, &status), 1);
    // Installed, not running.
    EXPECT_EQ(varuzav_stop_service(1, &status), 1);
    EXPECT_EQ(status, ERROR_SERVICE_NOT_ACTIVE);
    // Running: the stop is requested, the wait sees it through.
    ASSERT_TRUE(start_service("VoziRov"));
    EXPECT_EQ(varuzav_wait_service(1, 1, 10000, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(varuzav_stop_service(1, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(varuzav_wait_service(1, 0, 10000, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(state_of("VoziRov"), static_cast<DWORD>(SERVICE_STOPPED));
    // Removed, then missing.
    EXPECT_EQ(varuzav_remove_service(1, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(state_of("VoziRov"), 0u);
    EXPECT_EQ(varuzav_remove_service(1, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(varuzav_stop_service(1, &status), 1);
    EXPECT_EQ(status, ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(varuzav_wait_service(1, 1, 100, &status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_DOES_NOT_EXIST);
    char account[32];
    status = 0;
    EXPECT_EQ(varuzav_query_svc_acct(1, account, sizeof account, &status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceControl, WaitFollowsWaitHintsAndDeclaresTimeoutsOnlyWithoutProgress) {
    InstallDir dir;
    int status = -1;
    // Already stopped: at once.
    ASSERT_EQ(varuzav_install_service(1, dir.path().c_str(), nullptr, nullptr, &status), 1);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(varuzav_wait_service(1, 0, 0, &status), 1);
    EXPECT_LT(GetTickCount() - t0, 1000u) << "no sleep for a state already reached";
    // A start that advances its checkpoint is waited for beyond the time-out,
    // and the running state reached after it counts.
    dir.fake("bin\\vozirov.exe", "progress 6 200");
    ASSERT_TRUE(start_service("VoziRov"));
    EXPECT_EQ(varuzav_wait_service(1, 1, 50, &status), 1);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(varuzav_stop_service(1, &status), 1);
    ASSERT_EQ(varuzav_wait_service(1, 0, 5000, &status), 1);
    // A start that stays pending on one checkpoint times out.
    dir.fake("bin\\vozirov.exe", "pending 200");
    ASSERT_TRUE(start_service("VoziRov"));
    EXPECT_EQ(varuzav_wait_service(1, 1, 300, &status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_REQUEST_TIMEOUT);
    ASSERT_TRUE(vzt::wait_service_state("VoziRov", SERVICE_STOPPED, 5000));
    // A stop that stalls: the wait for stopped times out, a longer one
    // sees it stop.
    dir.fake("bin\\vozirov.exe", "stall 200");
    ASSERT_TRUE(start_service("VoziRov"));
    ASSERT_EQ(varuzav_wait_service(1, 1, 5000, &status), 1);
    ASSERT_EQ(varuzav_stop_service(1, &status), 1);
    EXPECT_EQ(varuzav_wait_service(1, 0, 100, &status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_REQUEST_TIMEOUT);
    EXPECT_EQ(varuzav_wait_service(1, 0, 5000, &status), 1);
    EXPECT_EQ(status, 0);
}

TEST_F(ServiceControl, WaitLooksAgainEveryTenthOfALongHint) {
    // A start that gives a 20 s wait hint and runs after 1.5 s: the wait
    // sees it running after a step or two (2 s each), not after the whole
    // hint.
    InstallDir dir;
    int status = -1;
    ASSERT_EQ(varuzav_install_service(1, dir.path().c_str(), nullptr, nullptr, &status), 1);
    dir.fake("bin\\vozirov.exe", "late 20000 1500");
    ASSERT_TRUE(start_service("VoziRov"));
    DWORD t0 = GetTickCount();
    EXPECT_EQ(varuzav_wait_service(1, 1, 60000, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_LT(GetTickCount() - t0, 10000u) << "the wait slept the whole hint";
    ASSERT_EQ(varuzav_stop_service(1, &status), 1);
    EXPECT_EQ(varuzav_wait_service(1, 0, 5000, &status), 1);
}

TEST_F(ServiceControl, BrokerAccountComparisonAndDependencyFix) {
    InstallDir dir;
    int status = -1;
    ASSERT_EQ(varuzav_install_service(0, dir.path().c_str(), nullptr, nullptr, &status), 1);
    // Stopped: 0 with status 0.
    EXPECT_EQ(varuzav_compare_brkd_svc_acct(dir.path().c_str(), "LocalSystem", &status), 0);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(start_service("Brkd"));
    ASSERT_EQ(varuzav_wait_service(0, 1, 5000, &status), 1);
    // Running, everything as configured, but Wine's QueryServiceConfigA
    // shows no dependency list: the comparison cannot hold there (the
    // comparison's other rules are covered by the logic tests).
    EXPECT_EQ(varuzav_compare_brkd_svc_acct(dir.path().c_str(), "LocalSystem", &status), 0);
    EXPECT_EQ(status, 0);
    // The dependency fix: Wine shows no first dependency, so the list is
    // written again, and ChangeServiceConfigA keeps all of it.
    EXPECT_EQ(varuzav_set_brkd_deps(&status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(registry_deps("Brkd"), "RpcSs|TcpIp|");
    Config c;
    ASSERT_TRUE(read_config("Brkd", &c));
    EXPECT_EQ(c.display, "Orvent Location Broker");
    EXPECT_EQ(c.command, dir.path() + "\\bin\\brkd_server.exe");   // not changed
    ASSERT_EQ(varuzav_stop_service(0, &status), 1);
    ASSERT_EQ(varuzav_wait_service(0, 0, 5000, &status), 1);
    // Missing service.
    ASSERT_EQ(varuzav_remove_service(0, &status), 1);
    EXPECT_EQ(varuzav_compare_brkd_svc_acct(dir.path().c_str(), "LocalSystem", &status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(varuzav_set_brkd_deps(&status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceControl, RowsOutsideTheTableAndAnUnnamedTestRowAreRefused) {
    char buf[16];
    for (int row : {-1, 6, 100}) {
        int status = 0;
        EXPECT_EQ(varuzav_install_service(row, "C:\\", nullptr, nullptr, &status), 0);
        EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
        status = 0;
        EXPECT_EQ(varuzav_remove_service(row, &status), 0);
        EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
        status = 0;
        EXPECT_EQ(varuzav_stop_service(row, &status), 0);
        EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
        status = 0;
        EXPECT_EQ(varuzav_wait_service(row, 1, 0, &status), 0);
        EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
        status = 0;
        EXPECT_EQ(varuzav_query_svc_acct(row, buf, sizeof buf, &status), 0);
        EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
    }
    // An installation directory too long for a command line.
    std::string deep(1100, 'd');
    int status = 0;
    EXPECT_EQ(varuzav_install_service(1, deep.c_str(), nullptr, nullptr, &status), 0);
    EXPECT_EQ(status, ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(state_of("VoziRov"), 0u);
}

TEST_F(ServiceControl, AServiceMarkedForDeletionCanNeitherBeRemovedNorCreatedAgain) {
    InstallDir dir;
    int status = -1;
    ASSERT_EQ(varuzav_install_service(1, dir.path().c_str(), nullptr, nullptr, &status), 1);
    ASSERT_TRUE(start_service("VoziRov"));
    ASSERT_EQ(varuzav_wait_service(1, 1, 5000, &status), 1);
    ASSERT_EQ(varuzav_remove_service(1, &status), 1);       // marked: it still runs
    vzt::TraceCapture trace;
    EXPECT_EQ(varuzav_remove_service(1, &status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_TRUE(trace.contains("NTX_TRACE: Call to \"DeleteService\"() at nt\\lib\\varuzav\\914 "
                               "failed with status=0x430"));
    // Nor can it be created again until it is gone.
    EXPECT_EQ(varuzav_install_service(1, dir.path().c_str(), nullptr, nullptr, &status), 0);
    EXPECT_EQ(status, ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_TRUE(trace.contains("NTX_TRACE: Call to \"CreateService\"() at nt\\lib\\varuzav\\835 "
                               "failed with status=0x430"));
    ASSERT_EQ(varuzav_stop_service(1, &status), 1);
    EXPECT_TRUE(vzt::wait_service_state("VoziRov", SERVICE_STOPPED, 5000) ||
                state_of("VoziRov") == 0);
}

} // namespace
