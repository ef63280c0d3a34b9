// Flushing an area's tables and the statistics printout of both areas.
#include <cstdio>
#include <cstring>
#include "shmem/fault_guard.h"
#include "shmem/phash.h"

namespace vz {

namespace {
// Calls fn(view) for every sub-area of the area that holds a table.
template <typename Fn>
void for_each_table(shmem_area_t *area, Fn &&fn) {
    int cursor = 0;
    void *addr = nullptr;
    DWORD size = 0;
    while (shmem_walk_subarea_info(area, &cursor, &addr, &size)) {
        TableView v;
        if (bind_table(addr, size, &v)) fn(v);
    }
}
} // namespace

void flush_area_tables(shmem_area_t *area) {
    if (!area || shmem_is_area_readonly(area)) return;
    AreaLockGuard lock(*area);
    if (!lock.held()) return;
    fault_guarded(
        [&] {
            for_each_table(area, [](TableView &v) {
                if (v.hdr->table_flags & kTableFlagNoFlush) return;
                reset_table(v);
                v.hdr->consistent = 1;
            });
            shmem_commit_area(area);
        },
        [&] { lock.release(); });
}

void print_area_tables(shmem_area_t *area) {
    shmem_print_area_stats(area);
    std::fflush(stdout);
    std::printf("\n------------------- Persistent Hash Table Statistics --------------------------\n");
    std::printf("      Table Name       Lookups    Hits  Enters Replaces Deletes    Size    Used\n");
    for_each_table(area, [](TableView &v) {
        const PhashHeader *h = v.hdr;
        char name[kTableNameSize];
        std::memcpy(name, h->name, sizeof name);
        name[kTableNameSize - 1] = '\0';
        double used = static_cast<double>(static_cast<uint32_t>(h->enters - h->deletes)) *
                      100.0 / static_cast<double>(h->capacity);
        std::printf("%-22s %7d %7d %7d  %7d %7d %7d %6.2f%%\n", name, static_cast<int>(h->lookups),
                    static_cast<int>(h->hits), static_cast<int>(h->enters),
                    static_cast<int>(h->replaces), static_cast<int>(h->deletes),
                    static_cast<int>(h->capacity), used);
    });
    std::fflush(stdout);
}

} // namespace vz

extern "C" void phash_flush_global_tables(void) {
    try {
        vz::flush_area_tables(vz::table_area(true));
    } catch (...) {
    }
}

extern "C" void phash_flush_private_tables(void) {
    try {
        vz::flush_area_tables(vz::table_area(false));
    } catch (...) {
    }
}

namespace {
void banner(const char *middle) {
    std::printf("\n==========================================================\n");
    std::printf("%s", middle);
    std::printf("==========================================================\n\n");
}
} // namespace

extern "C" void phash_display_stats(void) {
    try {
        shmem_area_t *global = vz::table_area(true);
        if (!global) {
            std::fflush(stdout);
            std::fprintf(stderr, "Can not attach to the global persistent hash table.\n");
        } else {
            banner("=====================  Global Cache  =====================\n");
            vz::print_area_tables(global);
        }
        shmem_area_t *priv = vz::table_area(false);
        if (!priv) {
            std::fflush(stdout);
            std::fprintf(stderr, "Can not attach to the private persistent hash table.\n");
            return;
        }
        if (priv == global) return;
        banner("=====================  Private Cache =====================\n");
        vz::print_area_tables(priv);
    } catch (...) {
    }
}
