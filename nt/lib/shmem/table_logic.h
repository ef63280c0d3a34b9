// The persistent hash table's algorithms over one block of memory (a
// sub-area, or any buffer in the tests): set-up, reset, chain walks,
// insertion, deletion, the slot scan and a structural check. No locking and
// no platform calls: the caller holds the area lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include "shmem/layout.h"
#include "varuzav.h"

namespace vz {

// The bucket count for a capacity: the first of 7, 17, 31, 61, 127, 257,
// 509, 1021, 2053, 4093 that is at least capacity, else 4093.
uint32_t choose_buckets(uint32_t capacity) noexcept;
// key_size + data_size + 5 rounded up to a multiple of 4; 0 on overflow.
uint32_t slot_stride(uint32_t key_size, uint32_t data_size) noexcept;
// 92 + 4 * num_buckets + capacity * stride (64-bit, so overflow shows).
uint64_t table_bytes(uint32_t num_buckets, uint32_t capacity, uint32_t stride) noexcept;

// A process's view of a table: the header and the geometry it was bound
// with, checked to lie inside the block.
struct TableView {
    PhashHeader *hdr = nullptr;
    int32_t *buckets = nullptr;
    uint8_t *slots = nullptr;
    uint32_t capacity = 0;
    uint32_t num_buckets = 0;
    uint32_t stride = 0;
    uint32_t key_size = 0;
    uint32_t data_size = 0;

    uint8_t *slot(uint32_t i) const noexcept { return slots + static_cast<size_t>(i) * stride; }
    int32_t &next(uint32_t i) const noexcept { return *reinterpret_cast<int32_t *>(slot(i)); }
    uint8_t *key(uint32_t i) const noexcept { return slot(i) + kSlotKeyOffset; }
    uint8_t &in_use(uint32_t i) const noexcept { return slot(i)[kSlotKeyOffset + key_size]; }
    uint8_t *data(uint32_t i) const noexcept { return slot(i) + kSlotKeyOffset + key_size + 1; }
    bool index_ok(int32_t i) const noexcept {
        return i >= 0 && static_cast<uint32_t>(i) < capacity;
    }
};

// Both magics hold.
bool table_recognised(const PhashHeader *hdr) noexcept;

// Writes a new table's header into block (size bytes, zeroed or not) and
// resets it; consistent is left at 1. False when the geometry does not fit.
bool setup_table(void *block, size_t size, uint32_t capacity, uint32_t key_size,
                 uint32_t data_size, const char *name, uint32_t flags) noexcept;

// Binds a view onto a recognised, set-up table using its stored geometry;
// false when the table is not recognised, not set up, or its stored
// geometry does not fit in size bytes.
bool bind_table(void *block, size_t size, TableView *out) noexcept;

// Every bucket -1, every slot zero, the free list 0 -> 1 -> ... -> capacity-1,
// the counters zero.
void reset_table(const TableView &t) noexcept;

// The slot holding key, or -1; *prev_out (when given) receives the slot
// before it in its chain, or -1 when it heads the chain. The walk follows at
// most capacity slots and stops at an index outside the table.
int32_t find_slot(const TableView &t, phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn,
                  const void *key, uint32_t *bucket_out, int32_t *prev_out);

enum class EnterResult { replaced, entered, full };
// Inserts or replaces (data_len <= data_size; the caller checks). Counts
// `replaces` or `enters`.
EnterResult enter_key(const TableView &t, phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn,
                      const void *key, const void *data, uint32_t data_len);

// Unlinks key and pushes its slot on the free list; counts `deletes`. The
// callback runs just before the first change (the caller marks the table
// inconsistent there). False when the key is absent.
bool delete_key(const TableView &t, phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn,
                const void *key, void (*before_change)(void *), void *ctx);

// The first live slot at or after position, or capacity when none.
uint32_t next_live_slot(const TableView &t, uint32_t position) noexcept;

// The structure's soundness: every chain ends within capacity steps, holds
// slots in use whose keys hash to its bucket, the free list holds free
// slots, and together they hold each slot exactly once.
struct TableCheck {
    bool ok = false;
    uint32_t live = 0;          // slots reached through the buckets
    uint32_t free = 0;          // slots on the free list
    const char *problem = "";   // the first fault found
};
TableCheck check_table(const TableView &t, phash_hash_fn hash_fn);

} // namespace vz
