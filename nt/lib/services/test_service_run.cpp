// The run of the password-test service: start it with its arguments, take
// its 32-bit answer from the test pipe, stop it.
//
// The pipe's name ends in a suffix drawn fresh for each run, which the
// service gets in its start arguments together with this process's id (it
// writes only to a server of that process). The pipe is created as the
// first and only instance of its name, with a DACL that admits the creating
// user, LocalSystem and the account the test service is configured to run
// as (none of them but the creator may add instances); a pipe that cannot be
// set up so stops the run with its error before the service starts. An
// answer counts only when the pipe's client is the test service's own
// process; any other client is disconnected and the pipe listens again.
#include "services/services.h"
#include "services/test_pipe_protocol.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "w32/handles.h"
#include "w32/text.h"
#include <ntsecapi.h>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineOpenManager = 318;
constexpr int kLineOpenService = 328;
constexpr int kLineStart = 404;
constexpr int kLineControl = 414;
constexpr int kLineFirstQuery = 421;
constexpr int kLineSecondQuery = 445;

constexpr int kLineCreatePipe = 366;

constexpr DWORD kStartArgBytes = 322;
constexpr DWORD kNoHintWaitMs = 2000;          // the connect wait of a service that gives no hint
constexpr DWORD kMaxConnectWaitMs = 60000;
constexpr unsigned long long kMaxPendingMs = 120000;
constexpr DWORD kAfterAnswerStepMs = 20;
constexpr int kListenTries = 64;               // clients that come and go before a connect       // the start's end, once the answer is in

bool query(SC_HANDLE service, SERVICE_STATUS_PROCESS *s) {
    DWORD needed = 0;
    return ::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE *>(s),
                                  sizeof *s, &needed) != 0;
}

// The start argument "DOMAIN\GROUP" into arg (kStartArgBytes): 0, or 111
// when it does not fit.
DWORD start_argument(const char *group, const char *account_domain, char *arg) {
    arg[0] = 0;
    const char *g = group ? group : "zelcor";
    char domain[kStartArgBytes] = {};
    bool have_domain = true;
    if (!account_domain || std::strcmp(account_domain, ".") == 0)
        have_domain = nt_account_domain_name(domain, static_cast<int>(sizeof domain)) != 0;
    else if (std::strlen(account_domain) < sizeof domain)
        std::memcpy(domain, account_domain, std::strlen(account_domain) + 1);
    else
        return ERROR_BUFFER_OVERFLOW;
    int n = have_domain ? std::snprintf(arg, kStartArgBytes, "%s\\%s", domain, g)
                        : std::snprintf(arg, kStartArgBytes, "%s", g);
    if (n < 0 || static_cast<DWORD>(n) >= kStartArgBytes) {
        arg[0] = 0;
        return ERROR_BUFFER_OVERFLOW;
    }
    return 0;
}

// The SID of the account the service is configured to run as, into sid
// (NT_SID_MAX_BYTES); false for LocalSystem or an account that does not
// resolve.
bool configured_account_sid(SC_HANDLE service, BYTE *sid) {
    alignas(QUERY_SERVICE_CONFIGA) BYTE buf[vz::kServiceConfigBytes];
    if (vz::query_service_config(service, buf) != 0) return false;
    const char *account = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf)->lpServiceStartName;
    if (!account || !account[0] || lstrcmpiA(account, "LocalSystem") == 0) return false;
    char name[512];
    if (account[0] == '.' && account[1] == '\\') {
        char domain[256];
        if (!nt_account_domain_name(domain, sizeof domain)) return false;
        if (std::snprintf(name, sizeof name, "%s%s", domain, account + 1) >=
            static_cast<int>(sizeof name))
            return false;
    } else {
        if (std::strlen(account) >= sizeof name) return false;
        vz::copy_bounded(name, sizeof name, account);
    }
    char ref_domain[256];
    DWORD sid_len = NT_SID_MAX_BYTES, dom_len = sizeof ref_domain;
    SID_NAME_USE use = SidTypeUnknown;
    return vz::directory_api().lookup_account_name_a(nullptr, name, sid, &sid_len, ref_domain,
                                                     &dom_len, &use) != 0 &&
           ::IsValidSid(sid);
}

std::atomic<vz::RandomSource> g_random_source{nullptr};

bool system_random(unsigned char *buf, size_t size) {
    return RtlGenRandom(buf, static_cast<ULONG>(size)) != FALSE;
}

// The test pipe: its name, its connect, the check of its client and the
// read of the answer.
class TestPipe {
public:
    ~TestPipe() { close(); }

    // Creates the pipe and starts listening: 0, or the error that keeps the
    // run from using it (then nothing is left open).
    DWORD open(const char *service_name, SC_HANDLE service) {
        unsigned char random[vz::test_pipe::kSuffixBytes];
        vz::RandomSource source = g_random_source.load(std::memory_order_acquire);
        if (!(source ? source : system_random)(random, sizeof random)) return ERROR_GEN_FAILURE;
        vz::test_pipe::format_suffix(random, suffix_);
        ::SecureZeroMemory(random, sizeof random);
        char name[vz::test_pipe::kNameBytes];
        if (!vz::test_pipe::compose_name(service_name, suffix_, name, sizeof name))
            return ERROR_INVALID_NAME;
        PSID user = nullptr;
        if (!nt_get_user_sid(&user) || !user) return ERROR_NO_SUCH_USER;
        BYTE account[NT_SID_MAX_BYTES] = {};
        bool has_account = configured_account_sid(service, account);
        alignas(ACL) BYTE acl_buf[512];
        auto *acl = reinterpret_cast<ACL *>(acl_buf);
        if (DWORD e = vz::make_test_pipe_dacl(user, nt_well_known_sid(NT_WKS_LOCAL_SYSTEM),
                                              has_account ? account : nullptr, acl,
                                              sizeof acl_buf))
            return e;
        SECURITY_DESCRIPTOR sd;
        if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) ||
            !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
            return ::GetLastError();
        SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
        // One instance only, and the first: another server that holds the
        // name already makes the creation fail. The input buffer holds one
        // answer, so the service's write does not wait for the read.
        pipe_.reset(::CreateNamedPipeA(
            name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | WRITE_DAC | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            sizeof(DWORD), 30000, &sa));
        if (!pipe_) return ::GetLastError();
        // Where the first-instance flag is not enforced, the count of
        // instances still shows a server that came first.
        DWORD instances = 0;
        if (!::GetNamedPipeHandleStateA(pipe_.get(), nullptr, &instances, nullptr, nullptr,
                                        nullptr, 0)) {
            DWORD e = ::GetLastError();
            close();
            return e;
        }
        if (instances != 1) {
            close();
            return ERROR_PIPE_BUSY;
        }
        connect_event_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        read_event_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (!connect_event_ || !read_event_) {
            DWORD e = ::GetLastError();
            close();
            return e ? e : ERROR_NOT_ENOUGH_MEMORY;
        }
        if (DWORD e = listen()) {
            close();
            return e;
        }
        return 0;
    }

    bool valid() const { return pipe_.valid(); }
    const char *suffix() const { return suffix_; }
    bool answered() const { return state_ == State::answered; }
    bool finished() const { return state_ == State::answered || state_ == State::failed; }
    // Whether a client other than the service came (and was put off).
    bool put_off_a_client() const { return put_off_; }

    // Follows the pipe for at most timeout_ms: a client that is not the
    // process service_pid is disconnected and the pipe listens again; the
    // service's own connection is read from. Returns early once the answer
    // is in (or the service's connection ended without one).
    void pump(DWORD service_pid, DWORD timeout_ms) {
        DWORD start = ::GetTickCount();
        for (;;) {
            DWORD elapsed = ::GetTickCount() - start;
            DWORD left = elapsed >= timeout_ms ? 0 : timeout_ms - elapsed;
            if (!valid() || finished()) return;
            HANDLE event = state_ == State::listening ? connect_event_.get() : read_event_.get();
            if (::WaitForSingleObject(event, left) != WAIT_OBJECT_0) return;
            if (state_ == State::listening)
                on_connect(service_pid);
            else
                on_read();
        }
    }

    // The answer when the service's own process wrote all four bytes.
    bool answer(DWORD *out) const {
        if (!answered()) return false;
        std::memcpy(out, read_buf_, sizeof *out);
        return true;
    }

    void close() {
        // No operation may still write into this object once it is gone.
        if (pipe_ && ((state_ == State::listening && !connected_at_once_) ||
                      state_ == State::reading)) {
            ::CancelIo(pipe_.get());
            DWORD n = 0;
            ::GetOverlappedResult(pipe_.get(), &ov_, &n, TRUE);
        }
        state_ = State::idle;
        pipe_.reset();
        connect_event_.reset();
        read_event_.reset();
    }

private:
    enum class State { idle, listening, reading, answered, failed };

    DWORD listen() {
        DWORD e = 0;
        for (int tries = 0; tries < kListenTries; ++tries) {
            ov_ = OVERLAPPED{};
            ov_.hEvent = connect_event_.get();
            ::ResetEvent(connect_event_.get());
            state_ = State::listening;
            connected_at_once_ = false;
            bool done = ::ConnectNamedPipe(pipe_.get(), &ov_) != 0;
            e = done ? 0 : ::GetLastError();
            if (done || e == ERROR_PIPE_CONNECTED) {
                // A client came before the connect.
                connected_at_once_ = true;
                ::SetEvent(connect_event_.get());
                return 0;
            }
            if (e == ERROR_IO_PENDING) return 0;
            // A client came and went before the connect: its end is
            // closed, and the pipe listens again.
            if (e != ERROR_NO_DATA) break;
            ::DisconnectNamedPipe(pipe_.get());
        }
        state_ = State::failed;
        return e;
    }

    void on_connect(DWORD service_pid) {
        DWORD n = 0;
        bool ok = connected_at_once_ || ::GetOverlappedResult(pipe_.get(), &ov_, &n, FALSE) != 0;
        ULONG client = 0;
        if (ok && service_pid != 0 && ::GetNamedPipeClientProcessId(pipe_.get(), &client) &&
            client == service_pid) {
            ov_ = OVERLAPPED{};
            ov_.hEvent = read_event_.get();
            ::ResetEvent(read_event_.get());
            state_ = State::reading;
            if (!::ReadFile(pipe_.get(), read_buf_, sizeof read_buf_, nullptr, &ov_) &&
                ::GetLastError() != ERROR_IO_PENDING)
                state_ = State::failed;
            return;
        }
        // Not the service: it is put off, and the pipe waits for the next.
        put_off_ = true;
        state_ = State::idle;
        ::DisconnectNamedPipe(pipe_.get());
        if (listen() != 0) state_ = State::failed;
    }

    void on_read() {
        DWORD n = 0;
        bool ok = ::GetOverlappedResult(pipe_.get(), &ov_, &n, FALSE) != 0;
        state_ = ok && n == sizeof read_buf_ ? State::answered : State::failed;
    }

    vz::FileHandle pipe_;
    vz::Handle connect_event_, read_event_;
    OVERLAPPED ov_ = {};
    BYTE read_buf_[4] = {};
    char suffix_[vz::test_pipe::kSuffixChars + 1] = {};
    State state_ = State::idle;
    bool connected_at_once_ = false;
    bool put_off_ = false;
};

// Follows a service through a pending state: each step waits a tenth of
// the wait hint (1 to 10 s; on the pipe, when there is one) and looks
// again, until the service leaves the pending state, goes a whole wait hint
// without advancing its checkpoint, or kMaxPendingMs have passed. s holds
// the last status seen, *largest_hint the largest wait hint. false when a
// query failed (*error = its error).
bool follow_pending(SC_HANDLE service, DWORD pending, SERVICE_STATUS_PROCESS *s, TestPipe *pipe,
                    DWORD *largest_hint, DWORD *error) {
    unsigned long long total = 0, since_progress = 0;
    DWORD checkpoint = s->dwCheckPoint;
    while (s->dwCurrentState == pending) {
        DWORD hint = s->dwWaitHint;
        if (hint > *largest_hint) *largest_hint = hint;
        if (since_progress >= vz::service_progress_limit_ms(hint) || total >= kMaxPendingMs)
            break;
        DWORD step = vz::service_wait_step_ms(hint);
        if (pipe && pipe->valid() && !pipe->finished()) {
            DWORD t0 = ::GetTickCount();
            pipe->pump(s->dwProcessId, step);
            // Once the answer is in, the service's next state is looked at
            // without waiting out the step.
            if (pipe->finished()) step = ::GetTickCount() - t0;
        } else {
            // The service reports running as soon as its answer is out.
            if (pipe && pipe->finished() && step > kAfterAnswerStepMs) step = kAfterAnswerStepMs;
            ::Sleep(step);
        }
        total += step;
        since_progress += step;
        if (!query(service, s)) {
            *error = ::GetLastError();
            return false;
        }
        if (s->dwCheckPoint > checkpoint) since_progress = 0;
        checkpoint = s->dwCheckPoint;
    }
    if (s->dwWaitHint > *largest_hint && s->dwCurrentState == pending) *largest_hint = s->dwWaitHint;
    return true;
}

void run(const char *group, DWORD *answer, int *status, const char *account_domain) {
    vz::set_status(status, 0);
    if (answer) *answer = 0;
    const vz::ServiceRow *row = vz::service_row(vz::kTestServiceRow);
    if (!row->name) {
        vz::set_status(status, ERROR_INVALID_PARAMETER);
        return;
    }
    char arg[kStartArgBytes];
    if (answer) {
        DWORD e = start_argument(group, account_domain, arg);
        if (e) {
            vz::set_status(status, e);
            return;
        }
    }
    vz::ServiceHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        DWORD e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("OpenSCManager", kLineOpenManager, e);
        return;
    }
    vz::ServiceHandle service(::OpenServiceA(manager.get(), row->name, SERVICE_ALL_ACCESS));
    if (!service) {
        DWORD e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("OpenService", kLineOpenService, e);
        return;
    }
    // With an answer word the pipe must be there: without it no answer
    // could come, and the test would read as "not a member".
    TestPipe pipe;
    char pipe_arg[vz::test_pipe::kArgBytes] = {}, server_arg[vz::test_pipe::kArgBytes] = {};
    if (answer) {
        DWORD e = pipe.open(row->name, service.get());
        if (!e && !vz::test_pipe::format_args(pipe.suffix(), ::GetCurrentProcessId(), pipe_arg,
                                              server_arg))
            e = ERROR_INVALID_PARAMETER;
        if (e) {
            vz::set_status(status, e);
            vz::trace_service_call("CreateNamedPipe", kLineCreatePipe, e);
            return;
        }
    }

    // Start phase: the service is followed while it starts, the pipe read
    // meanwhile; once it runs, the connect is awaited up to its wait hint.
    const char *argv[3] = {arg, pipe_arg, server_arg};
    if (!::StartServiceA(service.get(), answer ? 3 : 0, answer ? argv : nullptr)) {
        DWORD e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("StartService", kLineStart, e);
    } else {
        SERVICE_STATUS_PROCESS s = {};
        DWORD largest_hint = 0, e = 0;
        bool seen = query(service.get(), &s);
        if (!seen) {
            e = ::GetLastError();
            vz::set_status(status, e);
            vz::trace_service_call("QueryServiceStatus", kLineFirstQuery, e);
        } else if (!follow_pending(service.get(), SERVICE_START_PENDING, &s,
                                   answer ? &pipe : nullptr, &largest_hint, &e)) {
            seen = false;
            vz::set_status(status, e);
            vz::trace_service_call("QueryServiceStatus", kLineSecondQuery, e);
        } else if (s.dwCurrentState != SERVICE_RUNNING) {
            // Stopped before it ran: its own exit code when it gives one.
            DWORD code = s.dwCurrentState == SERVICE_STOPPED ? s.dwWin32ExitCode : 0;
            vz::set_status(status, code ? code : ERROR_SERVICE_REQUEST_TIMEOUT);
        }
        if (seen && s.dwCurrentState == SERVICE_RUNNING && answer && !pipe.finished()) {
            DWORD hint = largest_hint ? largest_hint : kNoHintWaitMs;
            pipe.pump(s.dwProcessId, hint < kMaxConnectWaitMs ? hint : kMaxConnectWaitMs);
        }
    }

    // Stop phase: failures are traced, the status stays.
    SERVICE_STATUS ss = {};
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &ss)) {
        vz::trace_service_call("ControlService", kLineControl, ::GetLastError());
    } else {
        SERVICE_STATUS_PROCESS s = {};
        DWORD largest_hint = 0, e = 0;
        if (!query(service.get(), &s))
            vz::trace_service_call("QueryServiceStatus", kLineFirstQuery, ::GetLastError());
        else if (!follow_pending(service.get(), SERVICE_STOP_PENDING, &s, nullptr, &largest_hint,
                                 &e))
            vz::trace_service_call("QueryServiceStatus", kLineSecondQuery, e);
    }
    DWORD value = 0;
    if (answer && pipe.answer(&value)) {
        *answer = value;
    } else if (answer && pipe.put_off_a_client() && status && *status == 0) {
        // Another client held the pipe and no answer came: the test could
        // not be made, which is not "not a member".
        vz::set_status(status, ERROR_PIPE_BUSY);
    }
}
} // namespace

namespace vz {

void set_test_pipe_random_source(RandomSource source) noexcept {
    g_random_source.store(source, std::memory_order_release);
}

DWORD make_test_pipe_dacl(PSID creator, PSID system, PSID account, ACL *acl,
                          DWORD acl_bytes) noexcept {
    if (!creator || !acl) return ERROR_INVALID_PARAMETER;
    if (!::InitializeAcl(acl, acl_bytes, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, creator) ||
        (system && !::AddAccessAllowedAce(acl, ACL_REVISION, kTestPipeClientRights, system)) ||
        (account && !::AddAccessAllowedAce(acl, ACL_REVISION, kTestPipeClientRights, account)))
        return ::GetLastError();
    return 0;
}

} // namespace vz

extern "C" void run_test_service(const char *group, DWORD *answer, int *status,
                                 const char *account_domain) {
    try {
        run(group, answer, status, account_domain);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
    }
}
