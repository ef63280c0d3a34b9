// The event-log report.
#include "frame/eventlog.h"
#include <atomic>
#include <cstdio>
#include "frame/trace.h"
#include "ntutil/security.h"
#include "w32/handles.h"
#include "w32/text.h"

namespace {

constexpr const char *kSource = "Zelcor";

DWORD default_module_file_name(char *buf, DWORD size) {
    return ::GetModuleFileNameA(nullptr, buf, size);
}
HANDLE default_open(const char *server, const char *source) {
    return ::RegisterEventSourceA(server, source);
}
BOOL default_report(HANDLE log, WORD type, WORD category, DWORD event_id, PSID user,
                    WORD num_strings, DWORD data_size, const char **strings, void *data) {
    return ::ReportEventA(log, type, category, event_id, user, num_strings, data_size, strings,
                          data);
}
BOOL default_close(HANDLE log) { return ::DeregisterEventSource(log); }

const vz::EventLogApi kDefaultApi = {default_module_file_name, default_open, default_report,
                                     default_close};
std::atomic<const vz::EventLogApi *> g_api{&kDefaultApi};

} // namespace

namespace vz {

const EventLogApi &event_log_api() noexcept { return *g_api.load(std::memory_order_acquire); }

void set_event_log_api(const EventLogApi *api) noexcept {
    g_api.store(api ? api : &kDefaultApi, std::memory_order_release);
}

} // namespace vz

void ntx_vreport_event(WORD event_type, const char *format, va_list ap) {
    vz::PreserveLastError keep;
    const vz::EventLogApi &api = vz::event_log_api();

    char path[MAX_PATH + 1];
    DWORD n = api.module_file_name(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) vz::copy_bounded(path, sizeof path, "Unknown");
    path[MAX_PATH] = '\0';

    char message[vz::kEventMessageSize];
    int used = std::snprintf(message, sizeof message, "%s (pid: %lu, tid: %lu) ", path,
                             ::GetCurrentProcessId(), ::GetCurrentThreadId());
    if (used < 0) used = 0;
    if (static_cast<size_t>(used) < sizeof message - 1 && format)
        std::vsnprintf(message + used, sizeof message - static_cast<size_t>(used), format, ap);
    message[sizeof message - 1] = '\0';

    PSID user = nullptr;
    if (!nt_get_user_sid(&user)) user = nullptr;

    HANDLE log = api.open(nullptr, kSource);
    if (!log) {
        ntx_trace("OpenEventLog(): %lu", ::GetLastError());
        ntx_trace("%s", message);
        return;
    }
    const char *strings[1] = {message};
    if (!api.report(log, event_type, vz::kEventCategory, vz::kEventId, user, 1, 0, strings,
                    nullptr)) {
        ntx_trace("ReportEvent(): %lu", ::GetLastError());
        ntx_trace("%s", message);
    }
    api.close(log);
}

void ntx_report_event(WORD event_type, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    ntx_vreport_event(event_type, format, ap);
    va_end(ap);
}
