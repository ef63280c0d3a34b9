// The shared-memory statistics block of an area.
#include <cstdio>
#include <ctime>
#include "shmem/area.h"
#include "shmem/area_logic.h"
#include "shmem/fault_guard.h"

namespace vz {

void shmem_print_area_stats(shmem_area_t *area) {
    std::printf("--------------------- Shared Memory Area Statistics ---------------------------\n");
    if (!area || !area->attached.load(std::memory_order_acquire) || !area->view) {
        std::fflush(stdout);
        std::fprintf(stderr, "Can not attach to the shared memory\n");
        return;
    }
    std::printf("  Section: %s\n  Mutex: %s\n  File: %s\n",
                area->section_name ? area->section_name : "(null)",
                area->mutex_name ? area->mutex_name : "(null)",
                area->file_path ? area->file_path : "(null)");
    const auto *h = static_cast<const ShmemAreaHeader *>(area->view);
    if (!header_valid(h)) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "Data integrity check failed on the shared memory.\nPlease remove \"%s\" "
                     "and reboot.\n",
                     area->file_path ? area->file_path : "");
        return;
    }
    AreaLockGuard lock(*area);
    if (!lock.held()) {
        std::fflush(stdout);
        std::fprintf(stderr, "Can not lock the shared memory.\n");
        return;
    }
    fault_guarded(
        [&] {
            __time64_t t = static_cast<__time64_t>(h->last_update);
            const char *when = _ctime64(&t);
            std::printf("  Version: %-6d           Last Update: 0x%llx %s  # of Sub-Areas: %3d/%-3d"
                        "          Size: 0x%08X/0x%08X (Used/Total)\n\n",
                        static_cast<int>(h->version), static_cast<unsigned long long>(h->last_update),
                        when ? when : "(no date)\n", static_cast<int>(h->num_subareas),
                        static_cast<int>(area->max_subareas), static_cast<unsigned>(h->used_size),
                        static_cast<unsigned>(h->total_size));
            std::printf("Sec.       UUID                                   Offset       Size\n");
            uint32_t count = h->num_subareas < kMaxSubareas ? h->num_subareas : kMaxSubareas;
            for (uint32_t i = 0; i < count; ++i) {
                const ShmemDirEntry &e = h->directory[i];
                char text[kUuidTextSize];
                format_uuid(e.uuid, text);
                std::printf("%3d  %s 0x%08X 0x%08X\n", static_cast<int>(i), text,
                            static_cast<unsigned>(e.offset), static_cast<unsigned>(e.size));
            }
        },
        [&] { lock.release(); });
}

} // namespace vz
