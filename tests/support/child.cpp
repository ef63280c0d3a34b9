#include "vztest.h"
#include <cstdio>
#include <cstring>

namespace vzt {
namespace {

std::map<std::string, ChildFn> &children() {
    static std::map<std::string, ChildFn> m;
    return m;
}

std::string quote(const std::string &arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') { ++slashes; continue; }
        if (c == '"') out.append(slashes * 2 + 1, '\\');
        else out.append(slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    return out + "\"";
}

// The current environment with the changes applied, as a block.
std::vector<char> environment_block(const std::map<std::string, std::string> &changes) {
    std::map<std::string, std::string> vars;
    LPCH block = GetEnvironmentStringsA();
    for (const char *p = block; *p; p += std::strlen(p) + 1) {
        std::string entry = p;
        size_t eq = entry.find('=', 1);
        if (eq == std::string::npos) continue;
        vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsA(block);
    for (const auto &kv : changes) {
        for (auto it = vars.begin(); it != vars.end();) {
            if (_stricmp(it->first.c_str(), kv.first.c_str()) == 0) it = vars.erase(it);
            else ++it;
        }
        if (!kv.second.empty()) vars[kv.first] = kv.second;
    }
    std::vector<char> out;
    for (const auto &kv : vars) {
        std::string e = kv.first + "=" + kv.second;
        out.insert(out.end(), e.begin(), e.end());
        out.push_back('\0');
    }
    out.push_back('\0');
    return out;
}

} // namespace

bool register_child(const char *name, ChildFn fn) {
    children()[name] = fn;
    return true;
}

int run_registered_child(const std::string &name, const std::vector<std::string> &args) {
    auto it = children().find(name);
    if (it == children().end()) {
        std::fprintf(stderr, "no child function '%s'\n", name.c_str());
        return 250;
    }
    return it->second(args);
}

std::string self_path() {
    char buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return std::string(buf, n);
}

std::string self_dir() {
    std::string p = self_path();
    return p.substr(0, p.find_last_of("\\/") + 1);
}

ChildResult run_command(const std::string &command_line,
                        const std::map<std::string, std::string> &env, DWORD timeout_ms) {
    ChildResult result;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return result;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi = {};
    std::vector<char> cmd(command_line.begin(), command_line.end());
    cmd.push_back('\0');
    std::vector<char> block = environment_block(env);
    BOOL ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0,
                             env.empty() ? nullptr : block.data(), nullptr, &si, &pi);
    // Under load Wine now and then fails a process creation with 1359 (an
    // internal error): no answer of the child's, so it is started once more.
    if (!ok && GetLastError() == ERROR_INTERNAL_ERROR) {
        Sleep(200);
        ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0,
                            env.empty() ? nullptr : block.data(), nullptr, &si, &pi);
    }
    CloseHandle(write_end);
    if (!ok) {
        CloseHandle(read_end);
        result.output = "CreateProcess failed: " + std::to_string(GetLastError());
        return result;
    }
    // Polled rather than read to the end: a Wine service or desktop process
    // that the child started may inherit the pipe and keep it open after the
    // child has exited. Output is drained until the pipe stays empty briefly
    // after the exit.
    std::string out;
    char buf[4096];
    bool exited = false;
    int quiet_polls = 0;
    ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &avail, nullptr)) break;   // all writers gone
        if (avail) {
            DWORD n = 0;
            if (!ReadFile(read_end, buf, avail < sizeof buf ? avail : sizeof buf, &n, nullptr)) break;
            out.append(buf, n);
            quiet_polls = 0;
            continue;
        }
        if (exited) {
            if (++quiet_polls >= 10) break;
            Sleep(10);
            continue;
        }
        if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) {
            exited = true;
        } else if (GetTickCount64() > deadline) {
            result.timed_out = true;
            TerminateProcess(pi.hProcess, 259);
            WaitForSingleObject(pi.hProcess, INFINITE);
            exited = true;
        }
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &result.exit_code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(read_end);
    result.output = out;
    return result;
}

ChildResult run_child(const std::string &name, const std::vector<std::string> &args,
                      const std::map<std::string, std::string> &env, DWORD timeout_ms) {
    std::string cmd = quote(self_path()) + " --vzt-child=" + name;
    for (const std::string &a : args) cmd += " " + quote(a);
    return run_command(cmd, env, timeout_ms);
}

namespace {
LONG WINAPI print_fault_and_exit(EXCEPTION_POINTERS *info) {
    std::printf("fault %08lx\n", info->ExceptionRecord->ExceptionCode);
    std::fflush(stdout);
    ExitProcess(3);
}
} // namespace

void exit_on_fault() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(print_fault_and_exit);
}

} // namespace vzt
