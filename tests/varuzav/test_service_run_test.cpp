// The run of the password-test service against Wine's service manager:
// testsvc.exe answering member and not member, a service that never runs,
// one that never writes, a rogue pipe client, over-long start arguments.
//
// Under Wine a service runs as the calling user, a member of
// BUILTIN\Administrators and of no other built-in group asked here.
#include "service_fixture.h"
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using vzt::InstallDir;

class TestServiceRun : public vzt::ServiceTest {
protected:
    // Names and installs the test row from dir (under LocalSystem).
    void install(const InstallDir &dir) {
        varuzav_name_test_service();
        int status = -1;
        ASSERT_EQ(varuzav_install_service(5, dir.path().c_str(), nullptr, nullptr, &status), 1);
        ASSERT_EQ(status, 0);
    }
    std::string pipe_name() const {
        return std::string("\\\\.\\pipe\\zelcor.") + varuzav_test_service_name();
    }
};

TEST_F(TestServiceRun, TestsvcAnswersMembershipAndIsStoppedAfterwards) {
    InstallDir dir;
    install(dir);
    struct Case { const char *group; DWORD answer; } cases[] = {
        {"Administrators", 1}, {"Guests", 0}, {"Power Users", 0}};
    for (const Case &c : cases) {
        DWORD answer = 77;
        int status = -1;
        run_test_service(c.group, &answer, &status, "BUILTIN");
        EXPECT_EQ(status, 0) << c.group;
        EXPECT_EQ(answer, c.answer) << c.group;
        EXPECT_TRUE(vzt::wait_service_state(varuzav_test_service_name(), SERVICE_STOPPED, 5000))
            << c.group;
    }
    int status = -1;
    EXPECT_EQ(varuzav_remove_service(5, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(state_of(varuzav_test_service_name()), 0u);
}

DWORD open_handles() {
    DWORD n = 0, flags = 0;
    for (ULONG_PTR v = 4; v < 0x10000; v += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    return n;
}

TEST_F(TestServiceRun, RunsOnEveryPathKeepTheHandleCount) {
    InstallDir dir;
    install(dir);
    auto round = [&] {
        DWORD answer = 0;
        int status = 0;
        run_test_service("Administrators", &answer, &status, "BUILTIN");   // answered
        run_test_service(std::string(400, 'g').c_str(), &answer, &status, "BUILTIN");  // refused
        run_test_service("Administrators", nullptr, &status, "BUILTIN");   // no pipe
    };
    round();
    DWORD before = open_handles();
    round();
    round();
    EXPECT_EQ(open_handles(), before);
}

TEST_F(TestServiceRun, StartArgumentIsDomainBackslashGroup) {
    InstallDir dir;
    dir.fake("testsvc.exe", "run");
    install(dir);
    char domain[322] = {};
    ASSERT_TRUE(nt_account_domain_name(domain, sizeof domain));
    struct Case { const char *group; const char *domain; std::string arg; } cases[] = {
        {nullptr, ".", std::string(domain) + "\\zelcor"},
        {"Staff", "CORP", "CORP\\Staff"},
    };
    for (const Case &c : cases) {
        DWORD answer = 5;
        int status = -1;
        run_test_service(c.group, &answer, &status, c.domain);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(answer, 0u);         // the fake service does not answer
        EXPECT_EQ(dir.recorded_args("testsvc.exe"),
                  std::string(varuzav_test_service_name()) + "\n" + c.arg + "\n");
        ASSERT_TRUE(vzt::wait_service_state(varuzav_test_service_name(), SERVICE_STOPPED, 5000));
    }
    // Without an answer word: no start argument and no pipe.
    int status = -1;
    run_test_service("Staff", nullptr, &status, "CORP");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.recorded_args("testsvc.exe"), std::string(varuzav_test_service_name()) + "\n");
}

TEST_F(TestServiceRun, ServiceThatNeverRunsTimesOutWithoutReadingThePipe) {
    InstallDir dir;
    dir.fake("testsvc.exe", "pending 300");
    install(dir);
    DWORD answer = 9;
    int status = -1;
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    EXPECT_EQ(status, ERROR_SERVICE_REQUEST_TIMEOUT);
    EXPECT_EQ(answer, 0u);
}

TEST_F(TestServiceRun, ServiceThatConnectsButNeverWritesLeavesZero) {
    InstallDir dir;
    dir.fake("testsvc.exe", "silent");
    install(dir);
    DWORD answer = 9;
    int status = -1;
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer, 0u);
}

TEST_F(TestServiceRun, RogueClientThatConnectsFirstIsNotBelieved) {
    InstallDir dir;
    install(dir);
    // The rogue polls for the pipe from before the run and writes 1 as soon
    // as it is in: it is this process, not the test service's. (The write
    // waits for a reader, and fails when the rogue is disconnected.)
    std::atomic<bool> stop{false}, connected{false};
    std::atomic<DWORD> last_error{0};
    std::string name = pipe_name();
    std::thread rogue([&] {
        while (!stop.load()) {
            HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                connected = true;
                DWORD one = 1, n = 0;
                WriteFile(h, &one, sizeof one, &n, nullptr);
                CloseHandle(h);
                return;
            }
            last_error = GetLastError();

            Sleep(1);
        }
    });
    DWORD answer = 9;
    int status = -1;
    run_test_service("Guests", &answer, &status, "BUILTIN");
    stop = true;
    rogue.join();
    EXPECT_TRUE(connected.load()) << "the rogue never got in (last error " << last_error.load()
                              << "): the case was not exercised";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer, 0u);
}

TEST_F(TestServiceRun, PipeNameTakenByAnotherServerLeavesZero) {
    InstallDir dir;
    install(dir);
    // Another server holds the name first: the test pipe cannot be created,
    // the run goes on without it and believes nobody.
    HANDLE squat = CreateNamedPipeA(pipe_name().c_str(), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    ASSERT_NE(squat, INVALID_HANDLE_VALUE);
    DWORD answer = 9;
    int status = -1;
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer, 0u);
    CloseHandle(squat);
}

TEST_F(TestServiceRun, OverlongStartArgumentIsRefusedBeforeTheStart) {
    InstallDir dir;
    dir.fake("testsvc.exe", "run");
    install(dir);
    std::string group(321, 'g');                 // "BUILTIN\" + 321 > 321 characters
    std::string fits(321 - 8, 'g');              // exactly 321 characters with "BUILTIN\"
    std::string long_domain(400, 'd');
    DWORD answer = 9;
    int status = -1;
    run_test_service(group.c_str(), &answer, &status, "BUILTIN");
    EXPECT_EQ(status, ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(answer, 0u);
    run_test_service("g", &answer, &status, long_domain.c_str());
    EXPECT_EQ(status, ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(dir.recorded_args("testsvc.exe"), "") << "the service must not have started";
    run_test_service(fits.c_str(), &answer, &status, "BUILTIN");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.recorded_args("testsvc.exe"),
              std::string(varuzav_test_service_name()) + "\nBUILTIN\\" + fits + "\n");
}

TEST_F(TestServiceRun, FailuresAreTracedWithTheirLines) {
    vzt::TraceCapture trace;
    // Not installed: the open fails.
    varuzav_name_test_service();
    DWORD answer = 9;
    int status = -1;
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    EXPECT_EQ(status, ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(answer, 0u);
    EXPECT_TRUE(trace.contains("Call to \"OpenService\"() at nt\\lib\\varuzav\\328 failed with "
                               "status=0x424"));
    // Installed, but its executable is missing: the start fails, and the
    // stop control that follows fails too.
    InstallDir dir;
    DeleteFileA(dir.file_path("testsvc.exe").c_str());
    int st = -1;
    ASSERT_EQ(varuzav_install_service(5, dir.path().c_str(), nullptr, nullptr, &st), 1);
    trace.clear();
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    EXPECT_NE(status, 0);
    EXPECT_EQ(answer, 0u);
    EXPECT_TRUE(trace.contains("Call to \"StartService\"() at nt\\lib\\varuzav\\404 failed"));
    EXPECT_TRUE(trace.contains("Call to \"ControlService\"() at nt\\lib\\varuzav\\414 failed"));
}

} // namespace

namespace {

class TestServiceAccount : public vzt::ServiceTest {};

TEST_F(TestServiceAccount, ConfiguredAccountIsAdmittedToThePipe) {
    // Under Wine the configured account is kept but the service runs as the
    // calling user; the pipe's DACL admits the configured account as well.
    InstallDir dir;
    varuzav_name_test_service();
    int status = -1;
    char user[256] = {};
    DWORD len = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &len));
    std::string account = std::string(".\\") + user;
    ASSERT_EQ(varuzav_install_service(5, dir.path().c_str(), account.c_str(), "pw", &status), 1);
    char shown[256] = {};
    ASSERT_EQ(varuzav_query_svc_acct(5, shown, sizeof shown, &status), 1);
    EXPECT_EQ(std::string(shown), account);
    DWORD answer = 9;
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer, 1u);
}

} // namespace

namespace {

TEST(Testsvc, StartedByHandItSaysHowItIsUsed) {
    vzt::ChildResult r = vzt::run_command("\"" + vzt::bin_dir() + "testsvc.exe\"", {}, 30000);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_NE(r.output.find("runs as a service"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DOMAIN\\GROUP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\\\\.\\pipe\\zelcor.<service name>"), std::string::npos) << r.output;
}

} // namespace
