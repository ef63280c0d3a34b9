// What the test run and testsvc.exe agree on: the test pipe's name and the
// start arguments that carry it.
//
// The service is started with "DOMAIN\GROUP" as its first argument, then
// "pipe=SUFFIX" and "server=PID": SUFFIX is 32 lowercase hexadecimal digits
// drawn fresh for each run, the pipe is "\\.\pipe\zelcor.NAME.SUFFIX" (NAME
// the service's own name), and PID is the process that created the pipe, the
// only server the service may write its answer to.
//
// Pure logic, shared by the library and testsvc.exe.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace vz {
namespace test_pipe {

constexpr char kPrefix[] = "\\\\.\\pipe\\zelcor.";
constexpr size_t kSuffixBytes = 16;                  // random bytes of a suffix
constexpr size_t kSuffixChars = 2 * kSuffixBytes;    // their hexadecimal digits
constexpr size_t kNameBytes = 256;                   // the longest name a pipe takes
constexpr char kPipeArg[] = "pipe=";
constexpr char kServerArg[] = "server=";
constexpr size_t kArgBytes = 64;                     // holds either argument
// What the service asks for when it opens the pipe (with identification
// level only): it writes its answer and reads the pipe's server.
constexpr DWORD kClientAccess = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The suffix of random bytes (kSuffixBytes) as text.
inline void format_suffix(const unsigned char *bytes, char (&out)[kSuffixChars + 1]) noexcept {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < kSuffixBytes; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    out[kSuffixChars] = 0;
}

// Exactly kSuffixChars lowercase hexadecimal digits.
inline bool valid_suffix(const char *s) noexcept {
    if (!s) return false;
    size_t i = 0;
    for (; s[i]; ++i) {
        if (i >= kSuffixChars) return false;
        bool digit = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
        if (!digit) return false;
    }
    return i == kSuffixChars;
}

// The pipe's name into out (size bytes): false, with out empty, for an
// empty service name or one holding a backslash, a malformed suffix, or a
// name that does not fit.
inline bool compose_name(const char *service, const char *suffix, char *out, size_t size) noexcept {
    if (!out || size == 0) return false;
    out[0] = 0;
    if (!service || !service[0] || std::strchr(service, '\\') || !valid_suffix(suffix)) return false;
    int n = std::snprintf(out, size, "%s%s.%s", kPrefix, service, suffix);
    if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) >= kNameBytes) {
        out[0] = 0;
        return false;
    }
    return true;
}

// The two arguments that follow "DOMAIN\GROUP".
inline bool format_args(const char *suffix, unsigned long server_pid, char (&pipe_arg)[kArgBytes],
                        char (&server_arg)[kArgBytes]) noexcept {
    pipe_arg[0] = server_arg[0] = 0;
    if (!valid_suffix(suffix) || server_pid == 0) return false;
    std::snprintf(pipe_arg, sizeof pipe_arg, "%s%s", kPipeArg, suffix);
    std::snprintf(server_arg, sizeof server_arg, "%s%lu", kServerArg, server_pid);
    return true;
}

// Where the answer goes, as the start arguments give it.
struct Endpoint {
    char suffix[kSuffixChars + 1] = {};
    unsigned long server_pid = 0;
};

// Reads "pipe=" and "server=" from the arguments after the first (argv[0]
// is the service's name, argv[1] "DOMAIN\GROUP"): true only when both are
// present once and well formed (a decimal process id, 1 to 4294967295).
inline bool parse_args(unsigned long argc, char **argv, Endpoint *out) noexcept {
    Endpoint e;
    bool have_pipe = false, have_server = false;
    for (unsigned long i = 2; i < argc; ++i) {
        const char *a = argv[i];
        if (!a) return false;
        if (std::strncmp(a, kPipeArg, sizeof kPipeArg - 1) == 0) {
            const char *v = a + sizeof kPipeArg - 1;
            if (have_pipe || !valid_suffix(v)) return false;
            std::memcpy(e.suffix, v, kSuffixChars + 1);
            have_pipe = true;
        } else if (std::strncmp(a, kServerArg, sizeof kServerArg - 1) == 0) {
            const char *v = a + sizeof kServerArg - 1;
            if (have_server || !*v) return false;
            unsigned long long pid = 0;
            for (; *v; ++v) {
                if (*v < '0' || *v > '9') return false;
                pid = pid * 10 + static_cast<unsigned>(*v - '0');
                if (pid > 0xFFFFFFFFull) return false;
            }
            if (pid == 0) return false;
            e.server_pid = static_cast<unsigned long>(pid);
            have_server = true;
        }
        // Other arguments are left to later versions.
    }
    if (!have_pipe || !have_server) return false;
    if (out) *out = e;
    return true;
}

} // namespace test_pipe
} // namespace vz
