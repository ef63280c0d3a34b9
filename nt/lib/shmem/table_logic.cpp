#include "shmem/table_logic.h"
#include <cstring>
#include <vector>

namespace vz {

namespace {
constexpr uint32_t kBucketCounts[] = {7, 17, 31, 61, 127, 257, 509, 1021, 2053, 4093};
} // namespace

uint32_t choose_buckets(uint32_t capacity) noexcept {
    for (uint32_t n : kBucketCounts)
        if (n >= capacity) return n;
    return 4093;
}

uint32_t slot_stride(uint32_t key_size, uint32_t data_size) noexcept {
    uint64_t s = static_cast<uint64_t>(key_size) + data_size + 5u;
    s = (s + 3u) & ~static_cast<uint64_t>(3u);
    return s > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(s);
}

uint64_t table_bytes(uint32_t num_buckets, uint32_t capacity, uint32_t stride) noexcept {
    return kTableHeaderSize + 4ull * num_buckets + static_cast<uint64_t>(capacity) * stride;
}

bool table_recognised(const PhashHeader *hdr) noexcept {
    return hdr && hdr->magic == kTableMagic && hdr->end_magic == kTableEndMagic;
}

bool bind_table(void *block, size_t size, TableView *out) noexcept {
    auto *hdr = static_cast<PhashHeader *>(block);
    if (!block || size < kTableHeaderSize || !table_recognised(hdr)) return false;
    uint32_t nb = hdr->num_buckets, cap = hdr->capacity, stride = hdr->stride;
    if (nb == 0 || cap == 0 || cap > 0x7FFFFFFFu) return false;
    if (stride == 0 || static_cast<uint64_t>(hdr->key_size) + hdr->data_size + 5u > stride)
        return false;
    if (table_bytes(nb, cap, stride) > size) return false;
    TableView t;
    t.hdr = hdr;
    t.buckets = reinterpret_cast<int32_t *>(static_cast<uint8_t *>(block) + kTableHeaderSize);
    t.slots = reinterpret_cast<uint8_t *>(t.buckets + nb);
    t.capacity = cap;
    t.num_buckets = nb;
    t.stride = stride;
    t.key_size = hdr->key_size;
    t.data_size = hdr->data_size;
    *out = t;
    return true;
}

void reset_table(const TableView &t) noexcept {
    for (uint32_t b = 0; b < t.num_buckets; ++b) t.buckets[b] = -1;
    std::memset(t.slots, 0, static_cast<size_t>(t.capacity) * t.stride);
    for (uint32_t i = 0; i < t.capacity; ++i)
        t.next(i) = (i + 1 < t.capacity) ? static_cast<int32_t>(i + 1) : -1;
    PhashHeader *h = t.hdr;
    h->free_head = 0;
    h->lookups = h->hits = h->enters = h->replaces = h->deletes = 0;
}

bool setup_table(void *block, size_t size, uint32_t capacity, uint32_t key_size,
                 uint32_t data_size, const char *name, uint32_t flags) noexcept {
    if (!block || capacity == 0 || capacity > 0x7FFFFFFFu) return false;
    uint32_t nb = choose_buckets(capacity);
    uint32_t stride = slot_stride(key_size, data_size);
    if (stride == 0 || table_bytes(nb, capacity, stride) > size) return false;
    auto *h = static_cast<PhashHeader *>(block);
    std::memset(h, 0, sizeof *h);
    h->num_buckets = nb;
    h->capacity = capacity;
    h->key_size = key_size;
    h->data_size = data_size;
    h->stride = stride;
    h->magic = kTableMagic;
    h->end_magic = kTableEndMagic;
    if (name) {
        size_t n = strnlen(name, kTableNameSize - 1);
        std::memcpy(h->name, name, n);
    }
    h->table_flags = flags;
    TableView t;
    if (!bind_table(block, size, &t)) return false;
    reset_table(t);
    h->consistent = 1;
    return true;
}

int32_t find_slot(const TableView &t, phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn,
                  const void *key, uint32_t *bucket_out, int32_t *prev_out) {
    uint32_t bucket = static_cast<uint32_t>(hash_fn(key)) % t.num_buckets;
    if (bucket_out) *bucket_out = bucket;
    int32_t prev = -1;
    int32_t i = t.buckets[bucket];
    for (uint32_t steps = 0; steps < t.capacity && t.index_ok(i); ++steps) {
        uint32_t s = static_cast<uint32_t>(i);
        if (keycmp_fn(key, t.key(s))) {
            if (prev_out) *prev_out = prev;
            return i;
        }
        prev = i;
        i = t.next(s);
    }
    return -1;
}

EnterResult enter_key(const TableView &t, phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn,
                      const void *key, const void *data, uint32_t data_len) {
    uint32_t bucket = 0;
    int32_t found = find_slot(t, hash_fn, keycmp_fn, key, &bucket, nullptr);
    PhashHeader *h = t.hdr;
    uint32_t s;
    if (found >= 0) {
        s = static_cast<uint32_t>(found);
        ++h->replaces;
    } else {
        int32_t head = h->free_head;
        if (!t.index_ok(head)) return EnterResult::full;
        s = static_cast<uint32_t>(head);
        h->free_head = t.next(s);
        ++h->enters;
    }
    std::memcpy(t.key(s), key, t.key_size);
    if (data_len) std::memcpy(t.data(s), data, data_len);
    if (t.data_size > data_len) std::memset(t.data(s) + data_len, 0, t.data_size - data_len);
    if (found >= 0) return EnterResult::replaced;
    t.in_use(s) = 1;
    t.next(s) = t.buckets[bucket];
    t.buckets[bucket] = static_cast<int32_t>(s);
    return EnterResult::entered;
}

bool delete_key(const TableView &t, phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn,
                const void *key, void (*before_change)(void *), void *ctx) {
    uint32_t bucket = 0;
    int32_t prev = -1;
    int32_t found = find_slot(t, hash_fn, keycmp_fn, key, &bucket, &prev);
    if (found < 0) return false;
    if (before_change) before_change(ctx);
    uint32_t s = static_cast<uint32_t>(found);
    if (prev >= 0)
        t.next(static_cast<uint32_t>(prev)) = t.next(s);
    else
        t.buckets[bucket] = t.next(s);
    PhashHeader *h = t.hdr;
    t.next(s) = h->free_head;
    h->free_head = found;
    t.in_use(s) = 0;
    ++h->deletes;
    return true;
}

uint32_t next_live_slot(const TableView &t, uint32_t position) noexcept {
    while (position < t.capacity && t.in_use(position) == 0) ++position;
    return position;
}

TableCheck check_table(const TableView &t, phash_hash_fn hash_fn) {
    TableCheck r;
    std::vector<uint8_t> seen(t.capacity, 0);
    for (uint32_t b = 0; b < t.num_buckets; ++b) {
        int32_t i = t.buckets[b];
        while (i != -1) {
            if (!t.index_ok(i)) { r.problem = "chain index out of range"; return r; }
            uint32_t s = static_cast<uint32_t>(i);
            if (seen[s]) { r.problem = "slot reached twice (loop or shared chain)"; return r; }
            seen[s] = 1;
            if (t.in_use(s) != 1) { r.problem = "free slot in a chain"; return r; }
            if (hash_fn && static_cast<uint32_t>(hash_fn(t.key(s))) % t.num_buckets != b) {
                r.problem = "key in the wrong bucket";
                return r;
            }
            ++r.live;
            i = t.next(s);
        }
    }
    int32_t i = t.hdr->free_head;
    while (i != -1) {
        if (!t.index_ok(i)) { r.problem = "free-list index out of range"; return r; }
        uint32_t s = static_cast<uint32_t>(i);
        if (seen[s]) { r.problem = "slot reached twice (free list)"; return r; }
        seen[s] = 1;
        if (t.in_use(s) != 0) { r.problem = "slot in use on the free list"; return r; }
        ++r.free;
        i = t.next(s);
    }
    if (r.live + r.free != t.capacity) { r.problem = "slots lost"; return r; }
    r.ok = true;
    return r;
}

} // namespace vz
