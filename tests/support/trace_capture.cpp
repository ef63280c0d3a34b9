#include "vztest.h"
#include <algorithm>


namespace vzt {
namespace {

CRITICAL_SECTION g_cs;
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
std::vector<std::string> *g_lines = nullptr;
PVOID g_handler = nullptr;
int g_depth = 0;   // captures alive: nested ones share the lines and the handler

BOOL CALLBACK init_cs(PINIT_ONCE, PVOID, PVOID *) {
    InitializeCriticalSection(&g_cs);
    return TRUE;
}

LONG CALLBACK on_exception(PEXCEPTION_POINTERS info) {
    const EXCEPTION_RECORD *rec = info->ExceptionRecord;
    if (rec->ExceptionCode == DBG_PRINTEXCEPTION_C && rec->NumberParameters >= 2) {
        size_t len = static_cast<size_t>(rec->ExceptionInformation[0]);
        const char *text = reinterpret_cast<const char *>(rec->ExceptionInformation[1]);
        if (text) {
            EnterCriticalSection(&g_cs);
            if (g_lines) {
                std::string s(text, len ? len : strlen(text));
                while (!s.empty() && s.back() == '\0') s.pop_back();
                g_lines->push_back(s);
            }
            LeaveCriticalSection(&g_cs);
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

TraceCapture::TraceCapture() {
    InitOnceExecuteOnce(&g_once, init_cs, nullptr, nullptr);
    EnterCriticalSection(&g_cs);
    bool first = g_depth++ == 0;
    if (first && !g_lines) g_lines = new std::vector<std::string>();
    LeaveCriticalSection(&g_cs);
    if (first) {
        PVOID h = AddVectoredExceptionHandler(1, on_exception);
        EnterCriticalSection(&g_cs);
        g_handler = h;
        LeaveCriticalSection(&g_cs);
    }
}

TraceCapture::~TraceCapture() {
    // The handler is removed outside the lock: a handler running on another
    // thread takes the lock, and the removal may wait for it.
    PVOID handler = nullptr;
    EnterCriticalSection(&g_cs);
    if (--g_depth == 0) {
        handler = g_handler;
        g_handler = nullptr;
    }
    LeaveCriticalSection(&g_cs);
    if (!handler) return;
    RemoveVectoredExceptionHandler(handler);
    EnterCriticalSection(&g_cs);
    if (g_depth == 0) {
        delete g_lines;
        g_lines = nullptr;
    }
    LeaveCriticalSection(&g_cs);
}

std::vector<std::string> TraceCapture::lines() const {
    EnterCriticalSection(&g_cs);
    std::vector<std::string> copy = g_lines ? *g_lines : std::vector<std::string>();
    LeaveCriticalSection(&g_cs);
    return copy;
}

bool TraceCapture::contains(const std::string &text) const {
    std::vector<std::string> l = lines();
    return std::any_of(l.begin(), l.end(),
                       [&](const std::string &s) { return s.find(text) != std::string::npos; });
}

void TraceCapture::clear() {
    EnterCriticalSection(&g_cs);
    if (g_lines) g_lines->clear();
    LeaveCriticalSection(&g_cs);
}

} // namespace vzt
