// The per-process area descriptors (global and private), their attach, the
// recursive area lock and the sub-area handle. The exported functions are
// declared in varuzav.h (section shmem); this header adds what the hash
// tables, the statistics and the tests use.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include "shmem/layout.h"
#include "varuzav.h"

// Per-process area descriptor. The first eleven fields are the descriptor's
// public state in their documented order; the rest is this process's
// bookkeeping (name buffers, the lock's owner and depth, the set-up guard).
struct shmem_area_s {
    std::atomic<int> initialised{0};  // the one-time set-up has been tried
    std::atomic<int> attached{0};     // mapped and usable
    int read_only = 0;                // a saved file opened for inspection
    DWORD map_size = 0;               // configured area size + 616
    DWORD max_subareas = vz::kMaxSubareas;
    const char *section_name = nullptr;
    const char *mutex_name = nullptr;
    const char *file_path = nullptr;
    HANDLE section = nullptr;         // null: none
    HANDLE mutex = nullptr;           // null: none (read-only)
    void *view = nullptr;

    // The thread (this_thread_token) that holds the area mutex through this
    // descriptor and how often it took it: only the outermost lock and
    // unlock touch the mutex.
    std::atomic<DWORD> owner{0};
    DWORD depth = 0;
    SRWLOCK setup_lock = SRWLOCK_INIT;  // serialises set-up and detach
    std::atomic<DWORD> setup_thread{0}; // the thread (token) inside the set-up, or 0
    // Counts the attaches of this descriptor: a table handle bound to an
    // earlier view (detached since, maybe mapped elsewhere now) is refused.
    std::atomic<unsigned> generation{0};
    char section_buf[192] = {};
    char mutex_buf[192] = {};
    char path_buf[260] = {};
};

struct shmem_subarea_s {
    shmem_area_t *area;
    uint32_t index;
};

namespace vz {

// The two descriptors of the process.
shmem_area_t &global_area_descriptor() noexcept;
shmem_area_t &private_area_descriptor() noexcept;

// The header of an attached area, or null.
inline ShmemAreaHeader *area_header(shmem_area_t *a) noexcept {
    return (a && a->attached.load(std::memory_order_acquire) && a->view)
               ? static_cast<ShmemAreaHeader *>(a->view)
               : nullptr;
}

// The area lock on an attached descriptor (no checks): 1 or 0.
int area_lock(shmem_area_t &a) noexcept;
int area_unlock(shmem_area_t &a) noexcept;
// A number for the calling thread, never 0 and never given to another
// thread of the process. Ownership marks use it rather than the thread id:
// an id is reused once its thread has ended, so a new thread could take a
// lock that an ended thread left marked as its own for one of its own.
DWORD this_thread_token() noexcept;

// Releases the area lock when the scope ends, exceptions included.
class AreaLockGuard {
public:
    explicit AreaLockGuard(shmem_area_t &a) noexcept : a_(a), held_(area_lock(a) != 0) {}
    ~AreaLockGuard() { if (held_) area_unlock(a_); }
    AreaLockGuard(const AreaLockGuard &) = delete;
    AreaLockGuard &operator=(const AreaLockGuard &) = delete;
    bool held() const noexcept { return held_; }
    // Releases now; the result of the unlock.
    int release() noexcept { if (!held_) return 1; held_ = false; return area_unlock(a_); }
private:
    shmem_area_t &a_;
    bool held_;
};

// Sets last_update to now on a writable attached area.
void stamp_area(shmem_area_t *a) noexcept;

// The statistics block of an area (standard output; messages to stderr).
void shmem_print_area_stats(shmem_area_t *area);

// Mask-specific security attributes for the area's objects; the public ones
// when owner_sid is null. group_sid is the product group's SID, resolved by
// the caller before it takes the area mutex (LocalSystem when null). Null
// when they cannot be built.
SECURITY_ATTRIBUTES *area_security_attributes(PSID owner_sid, DWORD mask,
                                              PSID group_sid) noexcept;

// Tests: a private set of area objects. A tag (when not null) is appended
// to the section and mutex names ("." + tag), a host directory (when not
// null) replaces HostData / ProductHome, and a nonzero area size replaces
// ShmemTotalAreaSize. Takes effect at the next set-up of a descriptor.
void set_area_test_config(const char *name_tag, const char *host_dir, DWORD area_size) noexcept;

// Tests: the bounded wait of the area lock in milliseconds (0 restores the
// 30 seconds).
void set_area_lock_wait(DWORD ms) noexcept;

// Tests: a function called during the attach each time the new view is
// about to be read or written (null: none), to raise a fault there.
void set_attach_view_hook(void (*hook)()) noexcept;

// The process runs as LocalSystem (authentication identifier 0x3E7), decided
// once per process.
bool process_is_local_system() noexcept;

} // namespace vz
