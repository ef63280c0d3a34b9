// The debug trace and the standard failure-trace lines.
//
// Every failed system or library call is reported with one line naming the
// call, the source unit, the line and the status:
//   "NT_TRACE: Call to %s() at %s\%d failed with status=0x%x\n"   nt\lib\ntutil
//   "NTX_TRACE: Call to %s() at %s\%d failed with status=0x%x\n"  nt\lib\ntutilx, nt\lib\varuzav
//   "NTX_TRACE: Call to %s(%s) at %s\%d failed with status=0x%x\n" nt\lib\varuzav, with an argument
#pragma once
#include <windows.h>

// "NtUtilX(pid: %u, tid: %u) " followed by the caller's text, at most 1023
// characters in all, handed to OutputDebugStringA. No newline is added.
void ntx_trace(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;
void ntx_vtrace(const char *format, va_list ap);

namespace vz {

enum class Unit { ntutil, ntutilx, varuzav };

// The source unit's path as printed in trace lines ("nt\lib\ntutil"...).
const char *unit_path(Unit unit) noexcept;

// One standard failure line. quoted puts double quotes around the call's name
// (service-control and access-control traces of nt\lib\varuzav).
void trace_failure(Unit unit, const char *call, int line, unsigned long status,
                   bool quoted = false) noexcept;
// The form with the call's argument (a file or directory name).
void trace_failure_arg(Unit unit, const char *call, const char *arg, int line,
                       unsigned long status, bool quoted = false) noexcept;

// Fixed statuses of a failed memory allocation, per unit.
constexpr unsigned long kNoMemoryNtutil = 8;              // ERROR_NOT_ENOUGH_MEMORY
constexpr unsigned long kNoMemoryNtutilx = 0xC0000017UL;  // STATUS_NO_MEMORY

} // namespace vz

// Call-site helpers: the line is the caller's.
#define NT_TRACE_FAIL(call, status) \
    ::vz::trace_failure(::vz::Unit::ntutil, (call), __LINE__, (unsigned long)(status))
#define NTX_TRACE_FAIL(call, status) \
    ::vz::trace_failure(::vz::Unit::ntutilx, (call), __LINE__, (unsigned long)(status))
#define VZ_TRACE_FAIL(call, status) \
    ::vz::trace_failure(::vz::Unit::varuzav, (call), __LINE__, (unsigned long)(status))
#define VZ_TRACE_FAIL_Q(call, status) \
    ::vz::trace_failure(::vz::Unit::varuzav, (call), __LINE__, (unsigned long)(status), true)
#define VZ_TRACE_FAIL_ARG(call, arg, status) \
    ::vz::trace_failure_arg(::vz::Unit::varuzav, (call), (arg), __LINE__, (unsigned long)(status))
