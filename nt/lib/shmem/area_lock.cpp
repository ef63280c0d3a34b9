// The area lock: one named mutex per area, shared by every process. The
// owning thread's depth is counted here, so a nested lock (a table operation
// inside phash_lock) costs no second wait and release of the kernel object;
// only the outermost lock and unlock touch it.
#include "shmem/area.h"
#include <cstdio>

namespace vz {

namespace {
constexpr DWORD kLockWaitMs = 30000;
std::atomic<DWORD> g_lock_wait_ms{kLockWaitMs};
} // namespace

DWORD this_thread_token() noexcept {
    static std::atomic<DWORD> next{0};
    thread_local DWORD token = 0;
    if (!token) {
        DWORD t;
        do t = next.fetch_add(1, std::memory_order_relaxed) + 1;
        while (t == 0);
        token = t;
    }
    return token;
}

void set_area_lock_wait(DWORD ms) noexcept { g_lock_wait_ms.store(ms ? ms : kLockWaitMs); }

int area_lock(shmem_area_t &a) noexcept {
    if (!a.mutex) return 1;   // read-only area: nothing to exclude
    DWORD me = this_thread_token();
    if (a.owner.load(std::memory_order_relaxed) == me) {
        ++a.depth;
        return 1;
    }
    DWORD w = ::WaitForSingleObject(a.mutex, g_lock_wait_ms.load(std::memory_order_relaxed));
    if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
        // An abandoned area is used as it stands: the tables repair themselves.
        a.owner.store(me, std::memory_order_relaxed);
        a.depth = 1;
        return 1;
    }
    if (w == WAIT_TIMEOUT) {
        std::fprintf(stderr,
                     "Internal error: shmem_win32_lock_area_mutex(%s) timed out waiting for "
                     "mutex.\nReboot if this problem persists.\n",
                     a.mutex_name ? a.mutex_name : "");
        std::fflush(stderr);
    }
    return 0;
}

int area_unlock(shmem_area_t &a) noexcept {
    if (!a.mutex) return 1;
    DWORD me = this_thread_token();
    if (a.owner.load(std::memory_order_relaxed) == me) {
        if (a.depth > 1) {
            --a.depth;
            return 1;
        }
        a.depth = 0;
        a.owner.store(0, std::memory_order_relaxed);
    }
    // Not held through this descriptor by this thread: the kernel object
    // decides (and refuses a release by a thread that does not own it).
    return ::ReleaseMutex(a.mutex) ? 1 : 0;
}

} // namespace vz

namespace {
bool usable(shmem_area_t *a) noexcept {
    return a && a->attached.load(std::memory_order_acquire);
}
} // namespace

extern "C" int shmem_lock_area_mutex(shmem_area_t *area) {
    return usable(area) ? vz::area_lock(*area) : 0;
}

extern "C" int shmem_unlock_area_mutex(shmem_area_t *area) {
    return usable(area) ? vz::area_unlock(*area) : 0;
}

extern "C" int shmem_lock_mutex(shmem_subarea_t *subarea) {
    return (subarea && usable(subarea->area)) ? vz::area_lock(*subarea->area) : 0;
}

extern "C" int shmem_unlock_mutex(shmem_subarea_t *subarea) {
    return (subarea && usable(subarea->area)) ? vz::area_unlock(*subarea->area) : 0;
}

extern "C" int shmem_is_area_readonly(shmem_area_t *area) {
    if (!usable(area)) return 1;
    return area->read_only ? 1 : 0;
}
