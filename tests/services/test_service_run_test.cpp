// The run of the password-test service against Wine's service manager:
// testsvc.exe answering member and not member, a service that never runs,
// one that never writes, one that answers late, a rogue pipe client,
// squatters on the pipe's name, over-long start arguments; testsvc.exe's
// own check of the pipe's server, and the pipe's DACL.
//
// Under Wine a service runs as the calling user, a member of
// BUILTIN\Administrators and of no other built-in group asked here. Wine
// neither enforces FILE_FLAG_FIRST_PIPE_INSTANCE nor the identification
// level a client asks for, and does not check a pipe's DACL on open: the
// DACL is checked as data (AccessCheck), the first-instance refusal and the
// identification level only Windows shows.
#include "service_fixture.h"
#include "ntutil/security.h"
#include "services/test_pipe_protocol.h"
#include <atomic>
#include <cstring>
#include <thread>

namespace {

using vzt::InstallDir;

// A known suffix for the test pipe's name, so a test can stand where a
// squatter who guessed it would.
bool fixed_random(unsigned char *buf, size_t size) {
    std::memset(buf, 0x5A, size);
    return true;
}
const char kFixedSuffix[] = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";

class FixedPipeSuffix {
public:
    FixedPipeSuffix() { vz::set_test_pipe_random_source(fixed_random); }
    ~FixedPipeSuffix() { vz::set_test_pipe_random_source(nullptr); }
};

// A server that holds a pipe name and listens: whether any client came.
class Squatter {
public:
    Squatter(const std::string &name, DWORD max_instances) {
        pipe_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, max_instances, 64, 64, 0, nullptr);
        event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ov_.hEvent = event_;
        if (pipe_ != INVALID_HANDLE_VALUE && !ConnectNamedPipe(pipe_, &ov_) &&
            GetLastError() == ERROR_PIPE_CONNECTED)
            SetEvent(event_);
    }
    ~Squatter() {
        if (pipe_ != INVALID_HANDLE_VALUE) {
            CancelIo(pipe_);
            DWORD n = 0;
            GetOverlappedResult(pipe_, &ov_, &n, TRUE);
            CloseHandle(pipe_);
        }
        CloseHandle(event_);
    }
    Squatter(const Squatter &) = delete;
    Squatter &operator=(const Squatter &) = delete;
    bool holds() const { return pipe_ != INVALID_HANDLE_VALUE; }
    bool got_a_client() const { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }
private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    OVERLAPPED ov_ = {};
};

// The start arguments the fake service records for a run with the fixed
// suffix.
std::string start_args(const std::string &first) {
    return std::string(varuzav_test_service_name()) + "\n" + first + "\npipe=" + kFixedSuffix +
           "\nserver=" + std::to_string(GetCurrentProcessId()) + "\n";
}

class TestServiceRun : public vzt::ServiceTest {
protected:
    // Names and installs the test row from dir (under LocalSystem).
    void install(const InstallDir &dir) {
        varuzav_name_test_service();
        int status = -1;
        ASSERT_EQ(varuzav_install_service(5, dir.path().c_str(), nullptr, nullptr, &status), 1)
            << status;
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
    FixedPipeSuffix suffix;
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
        EXPECT_EQ(dir.recorded_args("testsvc.exe"), start_args(c.arg));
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

TEST_F(TestServiceRun, RogueClientsArePutOffAndNeverMakeANonMember) {
    InstallDir dir;
    install(dir);
    FixedPipeSuffix suffix;
    // The rogue polls for the pipe from before the run and writes 0 ("not a
    // member") when it is in: it is this process, not the test service's.
    // It is disconnected (its write fails or is dropped) and the pipe
    // listens again, also when the rogue came and went before the pipe
    // listened. A rogue that comes once leaves the service's answer to be
    // read; one that keeps coming back may keep the service out, and then
    // the run fails with 231, never a "not a member" answer.
    std::string name = pipe_name() + "." + kFixedSuffix;
    for (bool persistent : {false, true}) {
        std::atomic<bool> stop{false}, connected{false};
        std::atomic<DWORD> last_error{0};
        std::thread rogue([&] {
            while (!stop.load()) {
                HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr);
                if (h != INVALID_HANDLE_VALUE) {
                    connected = true;
                    DWORD zero = 0, n = 0;
                    WriteFile(h, &zero, sizeof zero, &n, nullptr);
                    CloseHandle(h);
                    if (!persistent) return;
                    continue;
                }
                last_error = GetLastError();
                Sleep(1);
            }
        });
        DWORD answer = 9;
        int status = -1;
        run_test_service("Administrators", &answer, &status, "BUILTIN");
        stop = true;
        rogue.join();
        EXPECT_TRUE(connected.load()) << "the rogue never got in (last error "
                                      << last_error.load() << "): the case was not exercised";
        if (!persistent || status == 0) {
            EXPECT_EQ(status, 0) << persistent;
            EXPECT_EQ(answer, 1u) << persistent;
        } else {
            EXPECT_EQ(status, ERROR_PIPE_BUSY);
            EXPECT_EQ(answer, 0u);
        }
        ASSERT_TRUE(vzt::wait_service_state(varuzav_test_service_name(), SERVICE_STOPPED, 20000));
    }
}

TEST_F(TestServiceRun, SquattersOnThePipeNameGetNothingAndNeverMakeANonMember) {
    InstallDir dir;
    install(dir);
    // The name the pipe had before it took a random suffix: whoever holds
    // it sees no client, and the run answers as ever.
    {
        Squatter old_name(pipe_name(), PIPE_UNLIMITED_INSTANCES);
        ASSERT_TRUE(old_name.holds());
        DWORD answer = 9;
        int status = -1;
        run_test_service("Administrators", &answer, &status, "BUILTIN");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(answer, 1u);
        EXPECT_FALSE(old_name.got_a_client());
    }
    // The run's own name, held first (by one that guessed the suffix): the
    // run ends with an error before the service starts, never with a "not a
    // member" answer, and the squatter sees no client. A squatter that left
    // room for more instances, and one that did not.
    FixedPipeSuffix suffix;
    for (DWORD max_instances : {DWORD{PIPE_UNLIMITED_INSTANCES}, DWORD{1}}) {
        Squatter squatter(pipe_name() + "." + kFixedSuffix, max_instances);
        ASSERT_TRUE(squatter.holds());
        vzt::TraceCapture trace;
        DWORD answer = 9;
        int status = -1;
        run_test_service("Administrators", &answer, &status, "BUILTIN");
        EXPECT_NE(status, 0) << max_instances;
        EXPECT_NE(status, ERROR_MEMBER_NOT_IN_GROUP) << max_instances;
        EXPECT_EQ(answer, 0u);
        EXPECT_TRUE(trace.contains("Call to \"CreateNamedPipe\"() at nt\\lib\\varuzav\\366 failed"))
            << max_instances;
        EXPECT_NE(state_of(varuzav_test_service_name()), static_cast<DWORD>(SERVICE_RUNNING));
        Sleep(300);
        EXPECT_FALSE(squatter.got_a_client()) << max_instances;
    }
}

TEST_F(TestServiceRun, ServiceThatAnswersLateIsWaitedFor) {
    // The answer reaches the pipe 3 s after the start (a slow group lookup):
    // the run waits for it instead of reading "not a member".
    InstallDir dir;
    ASSERT_TRUE(CopyFileA((vzt::bin_dir() + "helper_slowtestsvc.exe").c_str(),
                          dir.file_path("testsvc.exe").c_str(), FALSE));
    install(dir);
    struct Case { const char *group; DWORD answer; } cases[] = {{"Administrators", 1}, {"Guests", 0}};
    for (const Case &c : cases) {
        DWORD answer = 9;
        int status = -1;
        DWORD t0 = GetTickCount();
        run_test_service(c.group, &answer, &status, "BUILTIN");
        EXPECT_EQ(status, 0) << c.group;
        EXPECT_EQ(answer, c.answer) << c.group;
        EXPECT_GE(GetTickCount() - t0, 3000u) << "the slow service was not slow";
        ASSERT_TRUE(vzt::wait_service_state(varuzav_test_service_name(), SERVICE_STOPPED, 10000));
    }
}

TEST_F(TestServiceRun, AnswerAfterTheRunningStateIsAwaitedUpToTheWaitHint) {
    // A service that reports running first (its start gave a 6 s wait
    // hint) and writes its answer 3 s later: the connect is awaited up to
    // the hint, not a fixed half second.
    InstallDir dir;
    dir.fake("testsvc.exe", "runfirst 6000 3000");
    install(dir);
    DWORD answer = 9;
    int status = -1;
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(answer, 1u);
}

TEST_F(TestServiceRun, OverlongStartArgumentIsRefusedBeforeTheStart) {
    InstallDir dir;
    dir.fake("testsvc.exe", "run");
    install(dir);
    std::string group(321, 'g');                 // "BUILTIN\" + 321 > 321 characters
    std::string fits(321 - 8, 'g');              // exactly 321 characters with "BUILTIN\"
    std::string long_domain(400, 'd');
    FixedPipeSuffix suffix;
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
    EXPECT_EQ(dir.recorded_args("testsvc.exe"), start_args("BUILTIN\\" + fits));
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

class TestsvcServerCheck : public vzt::ServiceTest {};

// What testsvc.exe wrote to a pipe of this process when it was started
// with the pipe's suffix and `server` as the pipe's server: the bytes read
// until it closed its end (-1 when it never connected).
int bytes_written_to_us(const char *service, unsigned long server, DWORD *value) {
    const char *suffix = "0123456789abcdef0123456789abcdef";
    char name[vz::test_pipe::kNameBytes];
    if (!vz::test_pipe::compose_name(service, suffix, name, sizeof name)) return -1;
    HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 64, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return -1;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov = {};
    ov.hEvent = event;
    char pipe_arg[vz::test_pipe::kArgBytes], server_arg[vz::test_pipe::kArgBytes];
    vz::test_pipe::format_args(suffix, server, pipe_arg, server_arg);
    const char *argv[] = {"BUILTIN\\Administrators", pipe_arg, server_arg};
    // Every wait is bounded, and no I/O is left pending on the way out.
    int got = -1;
    DWORD n = 0;
    bool pending = false;
    bool connected = ConnectNamedPipe(pipe, &ov) != 0;
    if (!connected) {
        DWORD e = GetLastError();
        connected = e == ERROR_PIPE_CONNECTED;
        pending = e == ERROR_IO_PENDING;
    }
    // The service starts once the pipe listens.
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE svc = OpenServiceA(scm, service, SERVICE_START);
    bool started = StartServiceA(svc, 3, argv) != 0;
    if (!started) ADD_FAILURE() << "StartService: " << GetLastError();
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    if (pending && WaitForSingleObject(event, 20000) == WAIT_OBJECT_0) {
        pending = false;
        connected = GetOverlappedResult(pipe, &ov, &n, FALSE) != 0;
    }
    if (started && !connected) ADD_FAILURE() << "no connection: " << GetLastError();
    if (started && connected) {
        got = 0;
        for (;;) {
            char buf[8];
            ov = OVERLAPPED{};
            ov.hEvent = event;
            ResetEvent(event);
            if (!ReadFile(pipe, buf, sizeof buf, &n, &ov)) {
                if (GetLastError() != ERROR_IO_PENDING) break;       // closed: the end
                pending = true;
                if (WaitForSingleObject(event, 20000) != WAIT_OBJECT_0) break;
                pending = false;
                if (!GetOverlappedResult(pipe, &ov, &n, FALSE)) break;
            }
            if (n == 0) break;
            if (got == 0 && n >= sizeof *value) std::memcpy(value, buf, sizeof *value);
            got += static_cast<int>(n);
        }
    }
    if (pending) {
        CancelIo(pipe);
        GetOverlappedResult(pipe, &ov, &n, TRUE);
    }
    CloseHandle(pipe);
    CloseHandle(event);
    return got;
}

TEST_F(TestsvcServerCheck, WritesOnlyToTheServerItWasGiven) {
    // A pipe under the right name whose server is not the process the start
    // named (as a squatter's would be): testsvc.exe connects, checks, and
    // closes without a byte. Its own installer's pipe gets the answer.
    InstallDir dir;
    varuzav_name_test_service();
    int status = -1;
    ASSERT_EQ(varuzav_install_service(5, dir.path().c_str(), nullptr, nullptr, &status), 1);
    const char *name = varuzav_test_service_name();
    struct Case { unsigned long server; int bytes; DWORD value; } cases[] = {
        {GetCurrentProcessId() + 4, 0, 0},
        {GetCurrentProcessId(), 4, 1},
    };
    for (const Case &c : cases) {
        DWORD value = 0;
        EXPECT_EQ(bytes_written_to_us(name, c.server, &value), c.bytes) << c.server;
        EXPECT_EQ(value, c.value) << c.server;
        int st = -1;
        varuzav_stop_service(5, &st);
        ASSERT_TRUE(vzt::wait_service_state(name, SERVICE_STOPPED, 10000));
    }
}

// This process's token, for AccessCheck.
HANDLE access_token() {
    HANDLE own = nullptr, out = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return nullptr;
    DuplicateToken(own, SecurityImpersonation, &out);
    CloseHandle(own);
    return out;
}

TEST(TestPipeDacl, TheServiceMayConnectButAddNoInstanceAndOthersNothing) {
    // The DACL as the run builds it, with this process's user standing for
    // the service's account (and a creator of another SID): AccessCheck
    // grants the account what the service asks, never a new instance of the
    // name nor a change of the pipe's security; a user the DACL does not
    // name gets nothing.
    BYTE creator_buf[SECURITY_MAX_SID_SIZE];
    PSID creator = creator_buf;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    ASSERT_TRUE(InitializeSid(creator, &nt, 5));
    const DWORD subs[5] = {21, 11, 22, 33, 500};
    for (int i = 0; i < 5; ++i) *GetSidSubAuthority(creator, i) = subs[i];
    PSID account = nullptr;
    ASSERT_TRUE(nt_get_user_sid(&account));
    alignas(ACL) BYTE acl_buf[512];
    auto *acl = reinterpret_cast<ACL *>(acl_buf);
    ASSERT_EQ(vz::make_test_pipe_dacl(creator, nt_well_known_sid(NT_WKS_LOCAL_SYSTEM), account,
                                      acl, sizeof acl_buf),
              0u);
    EXPECT_EQ(acl->AceCount, 3u);
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, creator, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorGroup(&sd, creator, FALSE));
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    auto granted = [&](HANDLE token, DWORD desired) {
        MapGenericMask(&desired, &mapping);
        PRIVILEGE_SET privileges;
        DWORD size = sizeof privileges, access = 0;
        BOOL ok = FALSE;
        if (!AccessCheck(&sd, token, desired, &mapping, &privileges, &size, &access, &ok)) {
            ADD_FAILURE() << "AccessCheck failed: " << GetLastError();
            return false;
        }
        return ok != FALSE;
    };
    HANDLE token = access_token();
    ASSERT_TRUE(token);
    struct Case { DWORD desired; bool granted; } cases[] = {
        {vz::test_pipe::kClientAccess, true},
        {FILE_READ_DATA | FILE_WRITE_DATA, true},
        {FILE_CREATE_PIPE_INSTANCE, false},
        {WRITE_DAC, false},
        {WRITE_OWNER, false},
        {GENERIC_WRITE, false},      // holds FILE_CREATE_PIPE_INSTANCE
    };
    for (const Case &c : cases) EXPECT_EQ(granted(token, c.desired), c.granted) << std::hex << c.desired;
    // The same DACL for another account: this user (an administrator, too)
    // gets nothing.
    BYTE other_buf[SECURITY_MAX_SID_SIZE];
    PSID other = other_buf;
    ASSERT_TRUE(CopySid(sizeof other_buf, other, creator));
    *GetSidSubAuthority(other, 4) = 1001;
    ASSERT_EQ(vz::make_test_pipe_dacl(creator, nt_well_known_sid(NT_WKS_LOCAL_SYSTEM), other, acl,
                                      sizeof acl_buf),
              0u);
    EXPECT_FALSE(granted(token, vz::test_pipe::kClientAccess));
    EXPECT_FALSE(granted(token, FILE_READ_DATA));
    CloseHandle(token);
}

TEST(Testsvc, StartedByHandItSaysHowItIsUsed) {
    vzt::ChildResult r = vzt::run_command("\"" + vzt::bin_dir() + "testsvc.exe\"", {}, 30000);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_NE(r.output.find("runs as a service"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DOMAIN\\GROUP"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\\\\.\\pipe\\zelcor.<service name>"), std::string::npos) << r.output;
}

} // namespace
