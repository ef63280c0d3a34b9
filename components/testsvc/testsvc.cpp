// testsvc.exe - the password-test service.
//
// Installed for a few seconds as a service under the account being tested
// and started with "DOMAIN\GROUP", "pipe=SUFFIX" and "server=PID". While it
// reports its start as pending (its checkpoint advancing each second) it
// works out one 32-bit value (1 when its token is a member of the group, 0
// otherwise), opens the pipe "\\.\pipe\zelcor." + its own service name +
// "." + SUFFIX for identification only, and writes the value only when the
// pipe's server is the process PID. Then it reports running, and stops on
// the stop control, or by itself a while later. Started by hand it prints
// how it is used.
#include <windows.h>
#include <cstdio>
#include <cstring>
#include "services/test_pipe_protocol.h"
#include "w32/handles.h"

#ifndef TESTSVC_CONNECT_DELAY_MS
#define TESTSVC_CONNECT_DELAY_MS 0         // a build for tests stands for a slow lookup
#endif

namespace {

constexpr DWORD kConnectTries = 50;        // pipe busy: a short wait each time
constexpr DWORD kPipeWaitMs = 100;
constexpr DWORD kLingerMs = 15000;         // after the answer, the stop is awaited this long
constexpr DWORD kStopHintMs = 100;
constexpr DWORD kStartHintMs = 2000;       // while the answer is worked out
constexpr DWORD kTickMs = 1000;            // the start's checkpoint advances this often
constexpr DWORD kAnswerLimitMs = 90000;    // an answer not given by then is given up

SERVICE_STATUS_HANDLE g_status_handle = nullptr;
HANDLE g_stop_event = nullptr;
SERVICE_STATUS g_status = {};

void report(DWORD state, DWORD hint) {
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwWin32ExitCode = NO_ERROR;
    g_status.dwWaitHint = hint;
    g_status.dwCheckPoint = (state == SERVICE_RUNNING || state == SERVICE_STOPPED)
                                ? 0 : g_status.dwCheckPoint + 1;
    if (g_status_handle) ::SetServiceStatus(g_status_handle, &g_status);
}

DWORD WINAPI control(DWORD code, DWORD, void *, void *) {
    switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING, kStopHintMs);
        ::SetEvent(g_stop_event);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// 1 when this process's token is a member of the group "DOMAIN\GROUP"
// (when the qualified name does not resolve, the group name alone is
// tried: built-in groups live in their own domain); 0 otherwise.
DWORD member_of(const char *qualified) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    char domain[256];
    const char *names[2] = {qualified, std::strchr(qualified, '\\')};
    for (const char *name : names) {
        if (!name) continue;
        if (*name == '\\') ++name;
        if (!*name) continue;
        DWORD sid_len = sizeof sid, dom_len = sizeof domain;
        SID_NAME_USE use = SidTypeUnknown;
        if (!::LookupAccountNameA(nullptr, name, sid, &sid_len, domain, &dom_len, &use)) continue;
        BOOL is_member = FALSE;
        if (::CheckTokenMembership(nullptr, sid, &is_member)) return is_member ? 1 : 0;
        return 0;
    }
    return 0;
}

// The test pipe of this service, opened for writing at identification
// level (its server learns who writes, but cannot act as this account);
// INVALID_HANDLE_VALUE when it does not exist or stays busy.
HANDLE open_pipe(const char *service_name, const char *suffix) {
    char name[vz::test_pipe::kNameBytes];
    if (!vz::test_pipe::compose_name(service_name, suffix, name, sizeof name))
        return INVALID_HANDLE_VALUE;
    for (DWORD i = 0; i < kConnectTries; ++i) {
        HANDLE h = ::CreateFileA(name, vz::test_pipe::kClientAccess, 0,
                                 nullptr, OPEN_EXISTING,
                                 SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (::GetLastError() != ERROR_PIPE_BUSY) break;
        ::WaitNamedPipeA(name, kPipeWaitMs);
    }
    return INVALID_HANDLE_VALUE;
}

// What the start gave: the group, where the answer goes.
struct Request {
    char service[257] = {};
    char group[400] = {};
    vz::test_pipe::Endpoint endpoint;
};

// Works out the answer and writes it to the pipe, when the pipe's server
// is the process the start arguments named.
DWORD WINAPI answer_thread(void *param) {
    const Request &r = *static_cast<const Request *>(param);
    DWORD answer = member_of(r.group);
    if (TESTSVC_CONNECT_DELAY_MS) ::Sleep(TESTSVC_CONNECT_DELAY_MS);
    vz::FileHandle pipe(open_pipe(r.service, r.endpoint.suffix));
    if (!pipe) return 1;
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || server == 0 ||
        server != r.endpoint.server_pid)
        return 2;
    DWORD written = 0;
    return ::WriteFile(pipe.get(), &answer, sizeof answer, &written, nullptr) &&
                   written == sizeof answer
               ? 0
               : 3;
}

Request g_request;

void WINAPI service_main(DWORD argc, char **argv) {
    const char *name = argc > 0 && argv[0] ? argv[0] : "";
    g_stop_event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_status_handle = ::RegisterServiceCtrlHandlerExA(name, control, nullptr);
    if (!g_status_handle || !g_stop_event) return;
    DWORD wait = INFINITE;
    if (argc >= 2 && argv[1] && std::strlen(name) < sizeof g_request.service &&
        std::strlen(argv[1]) < sizeof g_request.group &&
        vz::test_pipe::parse_args(argc, argv, &g_request.endpoint)) {
        std::memcpy(g_request.service, name, std::strlen(name) + 1);
        std::memcpy(g_request.group, argv[1], std::strlen(argv[1]) + 1);
        // The start stays pending, with progress, until the answer is out.
        report(SERVICE_START_PENDING, kStartHintMs);
        vz::Handle worker(::CreateThread(nullptr, 0, answer_thread, &g_request, 0, nullptr));
        for (DWORD waited = 0; worker && waited < kAnswerLimitMs; waited += kTickMs) {
            if (::WaitForSingleObject(worker.get(), kTickMs) != WAIT_TIMEOUT) break;
            report(SERVICE_START_PENDING, kStartHintMs);
        }
        wait = kLingerMs;
    }
    // Without its arguments it gives no answer and runs until stopped.
    report(SERVICE_RUNNING, 0);
    ::WaitForSingleObject(g_stop_event, wait);
    report(SERVICE_STOPPED, 0);
}

LONG WINAPI on_fault(EXCEPTION_POINTERS *info) {
    std::fprintf(stderr, "testsvc: unhandled exception 0x%08lx\n",
                 info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0UL);
    std::fflush(stderr);
    ::ExitProcess(3);
    return EXCEPTION_EXECUTE_HANDLER;
}

void usage() {
    std::printf(
        "testsvc - the password-test service of the Zelcor installer\n"
        "\n"
        "This program runs as a service, not from a command prompt. The installer\n"
        "installs it for a moment under the account it checks and starts it with\n"
        "DOMAIN\\GROUP, pipe=SUFFIX and server=PID. The service then writes 1 to\n"
        "the pipe \\\\.\\pipe\\zelcor.<service name>.SUFFIX when its account is a\n"
        "member of the group, 0 otherwise, provided the pipe belongs to the\n"
        "process PID, and stops.\n"
        "\n"
        "A service named \"BRKD Password Test - Delete if found\" that is left\n"
        "behind may be deleted.\n");
}

} // namespace

int main(int argc, char **argv) {
    ::SetUnhandledExceptionFilter(on_fault);
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0)) {
        usage();
        return 0;
    }
    char empty[1] = "";
    SERVICE_TABLE_ENTRYA table[] = {{empty, service_main}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherA(table)) {
        if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            usage();
            return 0;
        }
        std::fprintf(stderr, "testsvc: the service cannot start (error %lu)\n", ::GetLastError());
        return 1;
    }
    return 0;
}
