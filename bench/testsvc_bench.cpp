// The password-test run end to end (name row 5, install it, start it with
// its argument, take the answer from the pipe, stop it, delete it) against
// the bare Win32 sequence doing the same with short polls, in one run.
//
//   bench_testsvc_bench.exe [ROUNDS]
//
// testsvc.exe is taken from the benchmark's own directory. Rounds alternate
// which goes first; the figures are the medians.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "timing.h"
#include "varuzav.h"
#include "services/services.h"

namespace {

std::string g_dir;       // holds testsvc.exe

DWORD library_run() {
    varuzav_name_test_service();
    int status = 0;
    if (!varuzav_install_service(5, g_dir.c_str(), nullptr, nullptr, &status)) return 0xFFFF;
    DWORD answer = 0;
    run_test_service("Administrators", &answer, &status, "BUILTIN");
    int removed = 0;
    varuzav_remove_service(5, &removed);
    return status ? 0xFFFF : answer;
}

DWORD state_of(SC_HANDLE s) {
    SERVICE_STATUS st = {};
    return QueryServiceStatus(s, &st) ? st.dwCurrentState : 0;
}

DWORD bare_run(int n) {
    char name[64];
    std::snprintf(name, sizeof name, "VzBenchBare%d", n);
    std::string command = "\"" + g_dir + "\\testsvc.exe\"";
    DWORD answer = 0xFFFF;
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE svc = CreateServiceA(scm, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                   nullptr, nullptr, nullptr, nullptr, nullptr);
    const char suffix[] = "0123456789abcdef0123456789abcdef";
    std::string pipe_name = std::string("\\\\.\\pipe\\zelcor.") + name + "." + suffix;
    std::string pipe_arg = std::string("pipe=") + suffix;
    std::string server_arg = "server=" + std::to_string(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, sizeof(DWORD), 30000, nullptr);
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov = {};
    ov.hEvent = ev;
    ConnectNamedPipe(pipe, &ov);
    const char *argv[] = {"BUILTIN\\Administrators", pipe_arg.c_str(), server_arg.c_str()};
    if (svc && StartServiceA(svc, 3, argv)) {
        while (state_of(svc) == SERVICE_START_PENDING) Sleep(5);
        if (WaitForSingleObject(ev, 500) == WAIT_OBJECT_0) {
            DWORD v = 0, got = 0;
            OVERLAPPED rov = {};
            rov.hEvent = ev;
            ResetEvent(ev);
            if (ReadFile(pipe, &v, sizeof v, nullptr, &rov) || GetLastError() == ERROR_IO_PENDING)
                if (GetOverlappedResult(pipe, &rov, &got, TRUE) && got == 4) answer = v;
        }
        SERVICE_STATUS ss;
        ControlService(svc, SERVICE_CONTROL_STOP, &ss);
        while (state_of(svc) != SERVICE_STOPPED) Sleep(5);
    }
    CloseHandle(ev);
    CloseHandle(pipe);
    if (svc) {
        DeleteService(svc);
        CloseServiceHandle(svc);
    }
    CloseServiceHandle(scm);
    return answer;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (rounds < 1) rounds = 1;
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    g_dir.assign(path, n);
    g_dir.resize(g_dir.find_last_of('\\'));
    // Warm-up: the first service start in a prefix is slow.
    DWORD a = library_run(), b = bare_run(-1);
    if (a != 1 || b != 1) {
        std::printf("warm-up answers: library %lu, bare %lu (expected 1 and 1)\n", a, b);
        return 1;
    }
    std::vector<double> lib, bare;
    for (int r = 0; r < rounds; ++r) {
        auto time_lib = [&] {
            double t0 = vzbench::now_ms();
            DWORD v = library_run();
            lib.push_back(vzbench::now_ms() - t0);
            if (v != 1) std::printf("library run %d: answer %lu\n", r, v);
        };
        auto time_bare = [&] {
            double t0 = vzbench::now_ms();
            DWORD v = bare_run(r);
            bare.push_back(vzbench::now_ms() - t0);
            if (v != 1) std::printf("bare run %d: answer %lu\n", r, v);
        };
        if (r % 2) { time_bare(); time_lib(); }
        else { time_lib(); time_bare(); }
    }
    double l = vzbench::median(lib), b2 = vzbench::median(bare);
    std::printf("password-test run end to end (%d rounds, medians)\n", rounds);
    std::printf("  install + run_test_service + remove   %8.1f ms\n", l);
    std::printf("  bare Win32 sequence                   %8.1f ms\n", b2);
    std::printf("  ratio library / bare                  %8.2f   (target at most 1.50)\n", l / b2);
    std::printf("ratio password_test_run %.3f 1.50\n", l / b2);
    return 0;
}
