#include "frame/lock.h"
#include <windows.h>

namespace {
CRITICAL_SECTION g_library_lock;
volatile LONG g_lock_ready = 0;     // 1 once the critical section is initialised
INIT_ONCE g_lock_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK init_lock(PINIT_ONCE, PVOID, PVOID *) {
    ::InitializeCriticalSection(&g_library_lock);
    return TRUE;
}

void ensure_lock() {
    // Initialised exactly once per process even if the first users race (in
    // a statically linked program the entry point never runs).
    ::InitOnceExecuteOnce(&g_lock_once, init_lock, nullptr, nullptr);
    ::InterlockedExchange(&g_lock_ready, 1);
}
} // namespace

void nt_lock_library(void) {
    if (!g_lock_ready) ensure_lock();
    ::EnterCriticalSection(&g_library_lock);
}

void nt_unlock_library(void) { ::LeaveCriticalSection(&g_library_lock); }

namespace vz {
void frame_process_attach() noexcept { ensure_lock(); }
// The critical section is not deleted: a late caller may still hold it.
void frame_process_detach() noexcept { ::InterlockedExchange(&g_lock_ready, 0); }
bool library_lock_ready() noexcept { return g_lock_ready != 0; }
} // namespace vz
