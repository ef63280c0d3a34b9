// The event-log report: one entry in the application event log of the
// local machine from the source "Zelcor" (category 8, event 1024) carrying
// the calling user's SID and one message that names the executable, process
// and thread. When the log cannot be opened or written, the message goes to
// the debug trace instead, after a line naming the failed call.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <cstddef>

// event_type: EVENTLOG_ERROR_TYPE (1), EVENTLOG_WARNING_TYPE (2) or
// EVENTLOG_INFORMATION_TYPE (4). The message is cut at 1323 characters.
void ntx_report_event(WORD event_type, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 2, 3)))
#endif
    ;
void ntx_vreport_event(WORD event_type, const char *format, va_list ap);

namespace vz {

// The event-log calls, replaceable by tests (the default is the real one).
struct EventLogApi {
    DWORD (*module_file_name)(char *buf, DWORD size);            // GetModuleFileNameA(null)
    HANDLE (*open)(const char *server, const char *source);     // RegisterEventSourceA
    BOOL (*report)(HANDLE log, WORD type, WORD category, DWORD event_id, PSID user,
                   WORD num_strings, DWORD data_size, const char **strings, void *data);
    BOOL (*close)(HANDLE log);                                   // DeregisterEventSource
};
const EventLogApi &event_log_api() noexcept;
// nullptr restores the default.
void set_event_log_api(const EventLogApi *api) noexcept;

constexpr WORD kEventCategory = 8;
constexpr DWORD kEventId = 1024;
constexpr size_t kEventMessageSize = 1324;   // 1323 characters and the zero

} // namespace vz
