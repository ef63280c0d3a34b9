#include "frame/trace.h"
#include <cstdarg>
#include <cstdio>
#include "w32/handles.h"

namespace {
constexpr size_t kTraceLineSize = 1024;   // 1023 characters and the zero
}

void ntx_vtrace(const char *format, va_list ap) {
    char line[kTraceLineSize];
    int n = std::snprintf(line, sizeof line, "NtUtilX(pid: %lu, tid: %lu) ",
                          ::GetCurrentProcessId(), ::GetCurrentThreadId());
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof line - 1 && format)
        std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), format, ap);
    line[sizeof line - 1] = '\0';
    ::OutputDebugStringA(line);
}

void ntx_trace(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    ntx_vtrace(format, ap);
    va_end(ap);
}

namespace vz {

const char *unit_path(Unit unit) noexcept {
    switch (unit) {
    case Unit::ntutil: return "nt\\lib\\ntutil";
    case Unit::ntutilx: return "nt\\lib\\ntutilx";
    case Unit::varuzav: return "nt\\lib\\varuzav";
    }
    return "nt\\lib";
}

void trace_failure(Unit unit, const char *call, int line, unsigned long status,
                   bool quoted) noexcept {
    PreserveLastError keep;
    const char *prefix = unit == Unit::ntutil ? "NT_TRACE" : "NTX_TRACE";
    const char *q = quoted ? "\"" : "";
    ntx_trace("%s: Call to %s%s%s() at %s\\%d failed with status=0x%lx\n", prefix, q,
              call ? call : "", q, unit_path(unit), line, status);
}

void trace_failure_arg(Unit unit, const char *call, const char *arg, int line,
                       unsigned long status, bool quoted) noexcept {
    PreserveLastError keep;
    const char *prefix = unit == Unit::ntutil ? "NT_TRACE" : "NTX_TRACE";
    const char *q = quoted ? "\"" : "";
    ntx_trace("%s: Call to %s%s%s(%s) at %s\\%d failed with status=0x%lx\n", prefix, q,
              call ? call : "", q, arg ? arg : "", unit_path(unit), line, status);
}

} // namespace vz
