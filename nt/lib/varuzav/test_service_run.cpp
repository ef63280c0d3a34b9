// The run of the password-test service: start it with one argument, take
// its 32-bit answer from the test pipe, stop it.
//
// The pipe is this process's alone: it is created as the first and only
// instance of its name, with a DACL that admits the creating user,
// LocalSystem and the account the test service is configured to run as. An
// answer counts only when the pipe's client is the test service's own
// process; any other client is disconnected and the answer stays 0.
#include "varuzav/services.h"
#include "ntutil/security.h"
#include "ntutilx/directory_api.h"
#include "w32/handles.h"
#include "w32/text.h"
#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineOpenManager = 318;
constexpr int kLineOpenService = 328;
constexpr int kLineStart = 404;
constexpr int kLineControl = 414;
constexpr int kLineFirstQuery = 421;
constexpr int kLineSecondQuery = 445;

constexpr DWORD kStartArgBytes = 322;
constexpr DWORD kConnectWaitMs = 500;
constexpr DWORD kNoHintSleepMs = 2000;

DWORD hint_ms(const SERVICE_STATUS_PROCESS &s) {
    return s.dwWaitHint ? s.dwWaitHint : kNoHintSleepMs;
}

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

// The test pipe, its connect and its read.
class TestPipe {
public:
    ~TestPipe() { close(); }

    // Creates the pipe and starts the overlapped connect; false when it
    // cannot be set up (the run goes on without it).
    bool open(const char *service_name, SC_HANDLE service) {
        char name[256];
        if (std::snprintf(name, sizeof name, "\\\\.\\pipe\\zelcor.%s", service_name) >=
            static_cast<int>(sizeof name))
            return false;
        // The DACL: the creating user (full control), LocalSystem and the
        // configured account (read and write).
        PSID user = nullptr;
        if (!nt_get_user_sid(&user) || !user) return false;
        PSID system = nt_well_known_sid(NT_WKS_LOCAL_SYSTEM);
        BYTE account[NT_SID_MAX_BYTES] = {};
        bool has_account = configured_account_sid(service, account);
        BYTE acl_buf[512];
        auto *acl = reinterpret_cast<ACL *>(acl_buf);
        const DWORD rw = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
        if (!::InitializeAcl(acl, sizeof acl_buf, ACL_REVISION) ||
            !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user) ||
            (system && !::AddAccessAllowedAce(acl, ACL_REVISION, rw, system)) ||
            (has_account && !::AddAccessAllowedAce(acl, ACL_REVISION, rw, account)))
            return false;
        SECURITY_DESCRIPTOR sd;
        if (!::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
            !::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE))
            return false;
        SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
        pipe_.reset(::CreateNamedPipeA(
            name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | WRITE_DAC | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 0, 30000, &sa));
        if (!pipe_) return false;
        connect_event_.reset(::CreateEventA(nullptr, TRUE, TRUE, nullptr));
        read_event_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        if (!connect_event_ || !read_event_) {
            close();
            return false;
        }
        connect_ov_.hEvent = connect_event_.get();
        if (::ConnectNamedPipe(pipe_.get(), &connect_ov_)) {
            ::SetEvent(connect_event_.get());
        } else {
            DWORD e = ::GetLastError();
            if (e == ERROR_PIPE_CONNECTED) {
                ::SetEvent(connect_event_.get());
            } else if (e == ERROR_IO_PENDING) {
                connect_pending_ = true;
            } else {
                close();
                return false;
            }
        }
        return true;
    }

    bool valid() const { return pipe_.valid(); }

    // Waits at most timeout_ms for a client; when it is the process
    // service_pid, starts the read of the answer; any other client is
    // disconnected.
    void accept_and_read(DWORD service_pid, DWORD timeout_ms) {
        if (!valid()) return;
        if (connect_pending_) {
            if (::WaitForSingleObject(connect_event_.get(), timeout_ms) != WAIT_OBJECT_0) return;
            DWORD n = 0;
            if (!::GetOverlappedResult(pipe_.get(), &connect_ov_, &n, FALSE)) return;
            connect_pending_ = false;
        }
        ULONG client = 0;
        if (!::GetNamedPipeClientProcessId(pipe_.get(), &client) || client == 0 ||
            client != service_pid) {
            ::DisconnectNamedPipe(pipe_.get());
            return;
        }
        read_ov_.hEvent = read_event_.get();
        if (::ReadFile(pipe_.get(), read_buf_, sizeof read_buf_, nullptr, &read_ov_) ||
            ::GetLastError() == ERROR_IO_PENDING)
            read_started_ = true;
    }

    // The answer when the read completed with all four bytes.
    bool answer(DWORD *out) {
        if (!read_started_) return false;
        DWORD n = 0;
        bool done = ::GetOverlappedResult(pipe_.get(), &read_ov_, &n, FALSE) != 0;
        if (!done && ::GetLastError() == ERROR_IO_INCOMPLETE) {
            ::CancelIo(pipe_.get());
            done = ::GetOverlappedResult(pipe_.get(), &read_ov_, &n, TRUE) != 0;
        }
        read_started_ = false;
        if (!done || n != sizeof read_buf_) return false;
        std::memcpy(out, read_buf_, sizeof *out);
        return true;
    }

    void close() {
        // No operation may still write into this object once it is gone.
        if (pipe_ && (connect_pending_ || read_started_)) {
            ::CancelIo(pipe_.get());
            DWORD n = 0;
            if (connect_pending_) ::GetOverlappedResult(pipe_.get(), &connect_ov_, &n, TRUE);
            if (read_started_) ::GetOverlappedResult(pipe_.get(), &read_ov_, &n, TRUE);
        }
        connect_pending_ = read_started_ = false;
        pipe_.reset();
        connect_event_.reset();
        read_event_.reset();
    }

private:
    vz::FileHandle pipe_;
    vz::Handle connect_event_, read_event_;
    OVERLAPPED connect_ov_ = {};
    OVERLAPPED read_ov_ = {};
    BYTE read_buf_[4] = {};
    bool connect_pending_ = false, read_started_ = false;
};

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
    TestPipe pipe;
    if (answer) pipe.open(row->name, service.get());

    // Start phase: one wait step for the running state, then the answer.
    const char *argv[1] = {arg};
    if (!::StartServiceA(service.get(), answer ? 1 : 0, answer ? argv : nullptr)) {
        DWORD e = ::GetLastError();
        vz::set_status(status, e);
        vz::trace_service_call("StartService", kLineStart, e);
    } else {
        SERVICE_STATUS_PROCESS s = {};
        bool seen = query(service.get(), &s);
        if (!seen) {
            DWORD e = ::GetLastError();
            vz::set_status(status, e);
            vz::trace_service_call("QueryServiceStatus", kLineFirstQuery, e);
        }
        if (seen && s.dwCurrentState != SERVICE_RUNNING) {
            DWORD checkpoint = s.dwCheckPoint;
            ::Sleep(hint_ms(s));
            seen = query(service.get(), &s);
            if (!seen) {
                DWORD e = ::GetLastError();
                vz::set_status(status, e);
                vz::trace_service_call("QueryServiceStatus", kLineSecondQuery, e);
            } else if (s.dwCurrentState != SERVICE_RUNNING && s.dwCheckPoint == checkpoint) {
                vz::set_status(status, ERROR_SERVICE_REQUEST_TIMEOUT);
            }
        }
        if (seen && s.dwCurrentState == SERVICE_RUNNING && pipe.valid())
            pipe.accept_and_read(s.dwProcessId, kConnectWaitMs);
    }

    // Stop phase: failures are traced, the status stays.
    SERVICE_STATUS ss = {};
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &ss)) {
        vz::trace_service_call("ControlService", kLineControl, ::GetLastError());
    } else {
        SERVICE_STATUS_PROCESS s = {};
        if (!query(service.get(), &s)) {
            vz::trace_service_call("QueryServiceStatus", kLineFirstQuery, ::GetLastError());
        } else if (s.dwCurrentState != SERVICE_STOPPED) {
            ::Sleep(hint_ms(s));
            if (!query(service.get(), &s))
                vz::trace_service_call("QueryServiceStatus", kLineSecondQuery, ::GetLastError());
        }
    }
    DWORD value = 0;
    if (answer && pipe.answer(&value)) *answer = value;
}

} // namespace

extern "C" void run_test_service(const char *group, DWORD *answer, int *status,
                                 const char *account_domain) {
    try {
        run(group, answer, status, account_domain);
    } catch (...) {
        vz::set_status(status, ERROR_NOT_ENOUGH_MEMORY);
    }
}
