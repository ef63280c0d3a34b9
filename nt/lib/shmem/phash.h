// Persistent hash tables in sub-areas of the shared-memory areas. The
// exported functions (phash_create ... phash_display_stats, the PHASH_*
// flags, phash_t and phash_cursor_t) are declared in varuzav.h (section
// phash); this header adds the handle's layout and what the statistics, the
// tools and the tests use.
#pragma once
#include "shmem/area.h"
#include "shmem/table_logic.h"
#include "varuzav.h"

// Per-process table handle: the header, the buckets, slot 0, the sub-area
// handle, the area's read-only flag and the two functions, in that order,
// then this process's bound view of the table (its checked geometry) and the
// attach of the area it was bound in.
struct phash_s {
    vz::PhashHeader *header;
    int32_t *buckets;
    uint8_t *slots;
    shmem_subarea_t *subarea;
    int read_only;
    phash_keycmp_fn keycmp_fn;
    phash_hash_fn hash_fn;
    vz::TableView view;
    unsigned generation;   // the area's attach the view belongs to
};

namespace vz {

// The area a table of these flags lives in, attached at most once per
// process (the first result is kept); null when it could not be attached.
shmem_area_t *table_area(bool global);
// Tests: forget the kept results so the next use attaches again.
void forget_table_areas() noexcept;

// The steps of the table lock outside the operation itself that write the
// view: the repair of an inconsistent table, the final consistent mark and
// the time stamp of a change.
enum class TableLockStep { repair, mark, stamp };
// Tests: a function called at each of those steps (null: none), to raise a
// fault there.
void set_table_lock_hook(void (*hook)(TableLockStep)) noexcept;

// Resets every recognised table of the area that lacks PHASH_NOFLUSH and
// commits the area (stamp and write-back), under the area lock.
void flush_area_tables(shmem_area_t *area);

// The statistics block of an area: the shared-memory block, then one line
// per recognised table.
void print_area_tables(shmem_area_t *area);

} // namespace vz
