// The table operations through the exports, on the tests' private areas.
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include "shmem_fixture.h"

namespace {

using shmt::test_guid;

class Tables : public ::testing::Test {
protected:
    void SetUp() override { areas_ = std::make_unique<shmt::PrivateAreas>(); }
    void TearDown() override {
        for (phash_t *t : open_) phash_close(t);
        areas_.reset();
    }
    phash_t *open(unsigned n, UINT capacity, UINT key_size = 4, UINT data_size = 4,
                  UINT flags = PHASH_GLOBAL, phash_hash_fn h = phash_int_hash_fn,
                  phash_keycmp_fn c = phash_int_keycmp_fn, const char *name = "test table") {
        GUID id = test_guid(n);
        phash_t *t = nullptr;
        if (!phash_create(&id, capacity, key_size, data_size, h, c, name, flags, &t)) return nullptr;
        open_.push_back(t);
        return t;
    }
    static int enter(phash_t *t, UINT key, UINT value) { return phash_enter(t, &key, &value, 4); }
    static int lookup(phash_t *t, UINT key, UINT *value = nullptr) {
        UINT v = 0, size = 4;
        int r = phash_lookup(t, &key, &v, &size);
        if (value) *value = v;
        return r;
    }
    std::unique_ptr<shmt::PrivateAreas> areas_;
    std::vector<phash_t *> open_;
};

TEST_F(Tables, GeometryOfNewTables) {
    struct { UINT capacity, key, data, buckets, stride; } cases[] = {
        {1, 4, 4, 7, 16}, {8, 68, 4, 17, 80}, {2053, 322, 68, 2053, 396}, {2054, 4, 136, 4093, 148},
    };
    unsigned n = 0;
    for (const auto &c : cases) {
        phash_t *t = open(10 + n++, c.capacity, c.key, c.data);
        ASSERT_NE(nullptr, t) << c.capacity;
        EXPECT_EQ(c.buckets, t->header->num_buckets);
        EXPECT_EQ(c.stride, t->header->stride);
        EXPECT_EQ(c.capacity, t->header->capacity);
        EXPECT_EQ(1u, t->header->table_flags);
        EXPECT_EQ((92u + 4 * c.buckets + c.capacity * c.stride + 7) & ~7u,
                  shmem_get_subarea_size(t->subarea));
        EXPECT_EQ(reinterpret_cast<uint8_t *>(t->header) + 92,
                  reinterpret_cast<uint8_t *>(t->buckets));
    }
    phash_t *t = nullptr;
    GUID id = test_guid(99);
    EXPECT_EQ(0, phash_create(&id, 0, 4, 4, phash_int_hash_fn, phash_int_keycmp_fn, "zero",
                              PHASH_GLOBAL, &t));
    EXPECT_EQ(nullptr, t);
    // Too big for the 3 MiB area.
    EXPECT_EQ(0, phash_create(&id, 100000, 322, 68, phash_str_hash_fn, phash_str_keycmp_fn, "big",
                              PHASH_GLOBAL, &t));
}

TEST_F(Tables, LookupTruncatesAndCountsHits) {
    phash_t *t = open(1, 10);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(1, enter(t, 5, 0x44332211));
    UINT key = 5;
    unsigned char buf[4] = {0, 0, 0xEE, 0xEE};
    UINT size = 2;
    EXPECT_EQ(0, phash_lookup(t, &key, buf, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0x11, buf[0]);
    EXPECT_EQ(0x22, buf[1]);
    EXPECT_EQ(0xEE, buf[2]);
    size = 8;
    UINT big[2] = {};
    EXPECT_EQ(1, phash_lookup(t, &key, big, &size));
    EXPECT_EQ(4u, size);
    key = 6;
    size = 4;
    EXPECT_EQ(0, phash_lookup(t, &key, big, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(3u, t->header->lookups);
    EXPECT_EQ(2u, t->header->hits);
    EXPECT_EQ(0, phash_enter(t, &key, big, 5));   // longer than the data
}

TEST_F(Tables, FillsToCapacityRefusesNewKeysAndReusesFreedSlots) {
    phash_t *t = open(2, 50);
    ASSERT_NE(nullptr, t);
    for (UINT k = 0; k < 50; ++k) ASSERT_EQ(1, enter(t, k, k + 1000));
    EXPECT_EQ(0, enter(t, 777, 1));
    EXPECT_EQ(1, enter(t, 10, 4242));
    UINT v = 0;
    EXPECT_EQ(1, lookup(t, 10, &v));
    EXPECT_EQ(4242u, v);
    EXPECT_EQ(0, lookup(t, 777));

    UINT key = 20;
    int32_t slot = t->header->free_head;
    EXPECT_EQ(-1, slot);
    EXPECT_EQ(1, phash_delete(t, &key));
    EXPECT_EQ(0, phash_delete(t, &key));
    int32_t freed = t->header->free_head;
    EXPECT_EQ(1, enter(t, 777, 7));
    EXPECT_EQ(1, t->view.in_use(static_cast<uint32_t>(freed)));
    UINT stored;
    std::memcpy(&stored, t->view.key(static_cast<uint32_t>(freed)), 4);
    EXPECT_EQ(777u, stored);
    EXPECT_EQ(0, enter(t, 778, 7));
    vz::TableCheck check = vz::check_table(t->view, phash_int_hash_fn);
    EXPECT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(50u, check.live);
}

TEST_F(Tables, SecondOpeningSharesEntriesAndDoesNotReset) {
    phash_t *a = open(3, 20, 4, 4, PHASH_GLOBAL, phash_int_hash_fn, phash_int_keycmp_fn, "first");
    ASSERT_NE(nullptr, a);
    enter(a, 1, 11);
    phash_t *b = open(3, 20, 4, 4, PHASH_GLOBAL, phash_int_hash_fn, phash_int_keycmp_fn, "second");
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    UINT v = 0;
    EXPECT_EQ(1, lookup(b, 1, &v));
    EXPECT_EQ(11u, v);
    EXPECT_STREQ("first", b->header->name);
    // Another size under the same UUID is refused by the area.
    EXPECT_EQ(nullptr, open(3, 21));
}

TEST_F(Tables, InconsistentTableIsFoundEmpty) {
    phash_t *t = open(4, 20);
    ASSERT_NE(nullptr, t);
    for (UINT k = 0; k < 10; ++k) enter(t, k, k);
    t->header->consistent = 0;
    EXPECT_EQ(0, lookup(t, 3));
    EXPECT_EQ(1, t->header->consistent);
    EXPECT_EQ(0, t->header->free_head);
    EXPECT_EQ(1, enter(t, 3, 33));
    EXPECT_EQ(1, lookup(t, 3));
}

TEST_F(Tables, FlushKeepsNoFlushTables) {
    phash_t *plain = open(5, 10);
    phash_t *kept = open(6, 10, 4, 4, PHASH_GLOBAL | PHASH_NOFLUSH);
    ASSERT_TRUE(plain && kept);
    enter(plain, 1, 1);
    enter(kept, 1, 1);
    phash_flush_global_tables();
    EXPECT_EQ(0, lookup(plain, 1));
    EXPECT_EQ(1, lookup(kept, 1));
    // The flushed area was written back to its file.
    auto bytes = shmt::file_bytes(areas_->global_file());
    ASSERT_GT(bytes.size(), 616u);
    EXPECT_EQ(2u, reinterpret_cast<const vz::ShmemAreaHeader *>(bytes.data())->num_subareas);
}

TEST_F(Tables, ScanSeesLiveEntriesAndEndsCleanly) {
    phash_t *t = open(7, 16, 4, 8);
    ASSERT_NE(nullptr, t);
    for (UINT k = 1; k <= 6; ++k) {
        UINT data[2] = {k * 10, k * 100};
        phash_enter(t, &k, data, 8);
    }
    UINT gone = 4;
    phash_delete(t, &gone);
    phash_cursor_t cursor = nullptr;
    UINT key = 0, data[2] = {};
    std::vector<UINT> keys;
    while (phash_next(t, &cursor, &key, 4, data, 4)) {   // data cut to 4 bytes
        keys.push_back(key);
        EXPECT_EQ(key * 10, data[0]);
        EXPECT_EQ(0u, data[1]);
    }
    EXPECT_EQ(nullptr, cursor);
    EXPECT_EQ((std::vector<UINT>{1, 2, 3, 5, 6}), keys);
    ASSERT_EQ(1, phash_next(t, &cursor, &key, 4, data, 8));
    EXPECT_NE(nullptr, cursor);
    phash_term_scan(&cursor);
    EXPECT_EQ(nullptr, cursor);
    phash_term_scan(&cursor);
}

TEST_F(Tables, NestedOperationsInsidePhashLock) {
    phash_t *t = open(8, 16);
    phash_t *u = open(9, 16);
    ASSERT_TRUE(t && u);
    shmem_area_t *a = t->subarea->area;
    ASSERT_EQ(1, phash_lock(t));
    EXPECT_EQ(1u, a->depth);
    EXPECT_EQ(1, enter(t, 1, 1));
    EXPECT_EQ(1, enter(u, 2, 2));   // another table of the same area
    EXPECT_EQ(1, lookup(t, 1));
    EXPECT_EQ(1u, a->depth);
    std::atomic<int> other{0};
    std::thread th([&] { other = lookup(u, 2) ? 1 : 2; });
    Sleep(100);
    EXPECT_EQ(0, other.load());   // excluded while the lock is held
    EXPECT_EQ(1, phash_unlock(t));
    th.join();
    EXPECT_EQ(1, other.load());
    EXPECT_EQ(0u, a->depth);
    EXPECT_EQ(0, phash_lock(nullptr));
    EXPECT_EQ(0, phash_unlock(nullptr));
}

// A handle bound before its area was detached and attached again points into
// the old view, which may be unmapped or mapped elsewhere: it is refused, and
// a new opening sees the entries.
TEST_F(Tables, HandleOfAnEarlierAttachIsRefused) {
    phash_t *t = open(14, 16);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(1, enter(t, 1, 11));
    shmem_area_t *a = t->subarea->area;
    void *old_view = a->view;
    DWORD size = a->map_size;
    shmem_commit_area(a);
    ASSERT_EQ(1, shmem_free_area(a));
    // Keep the old address range out of use so the new view lands elsewhere.
    void *block = VirtualAlloc(old_view, size, MEM_RESERVE, PAGE_NOACCESS);
    shmem_area_t *again = nullptr;
    ASSERT_EQ(1, shmem_create_area(0, 1, &again));
    ASSERT_EQ(a, again);
    EXPECT_EQ(0, lookup(t, 1));
    EXPECT_EQ(0, enter(t, 2, 22));
    UINT k = 1;
    EXPECT_EQ(0, phash_delete(t, &k));
    EXPECT_EQ(0, phash_lock(t));
    phash_cursor_t cursor = nullptr;
    EXPECT_EQ(0, phash_next(t, &cursor, &k, 4, &k, 4));
    phash_t *fresh = open(14, 16);
    ASSERT_NE(nullptr, fresh);
    UINT v = 0;
    EXPECT_EQ(1, lookup(fresh, 1, &v));
    EXPECT_EQ(11u, v);
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

// A hash function that throws for one key: the fault reaches the export,
// which releases the lock on the way out and leaves a cut-short change
// marked for repair.
DWORD throwing_hash(const void *key) {
    UINT k;
    std::memcpy(&k, key, 4);
    if (k == 666) throw std::runtime_error("hash fault");
    return k;
}

TEST_F(Tables, FaultInsideAnOperationReleasesTheLock) {
    phash_t *t = open(11, 16, 4, 4, PHASH_GLOBAL, throwing_hash, phash_int_keycmp_fn);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(1, enter(t, 1, 1));
    EXPECT_EQ(0, enter(t, 666, 1));
    EXPECT_EQ(0, t->header->consistent);
    EXPECT_EQ(0u, t->subarea->area->depth);
    std::atomic<int> locked{0};
    std::thread th([&] {
        locked = shmem_lock_mutex(t->subarea);
        if (locked) shmem_unlock_mutex(t->subarea);
    });
    th.join();
    EXPECT_EQ(1, locked.load());
    EXPECT_EQ(0, lookup(t, 1));   // repaired: empty
    EXPECT_EQ(1, t->header->consistent);
    EXPECT_EQ(0, lookup(t, 666));   // a lookup fault leaves the table consistent
    EXPECT_EQ(1, t->header->consistent);
}

TEST_F(Tables, PrivateTablesLiveInThePrivateArea) {
    if (vz::process_is_local_system()) GTEST_SKIP() << "runs as LocalSystem";
    phash_t *p = open(12, 8, 4, 4, 0);
    phash_t *g = open(12, 8, 4, 4, PHASH_GLOBAL);
    ASSERT_TRUE(p && g);
    EXPECT_NE(p->subarea->area, g->subarea->area);
    enter(p, 1, 1);
    EXPECT_EQ(0, lookup(g, 1));
    phash_flush_private_tables();
    EXPECT_EQ(0, lookup(p, 1));
}

TEST_F(Tables, DisplayStatsPrintsBothAreas) {
    if (vz::process_is_local_system()) GTEST_SKIP() << "runs as LocalSystem";
    phash_t *g = open(13, 10, 4, 4, PHASH_GLOBAL, phash_int_hash_fn, phash_int_keycmp_fn,
                      "Sid->Uid");
    ASSERT_NE(nullptr, g);
    for (UINT k = 0; k < 4; ++k) enter(g, k, k);
    enter(g, 1, 9);
    UINT k = 2;
    phash_delete(g, &k);
    lookup(g, 1);
    lookup(g, 50);
    testing::internal::CaptureStdout();
    phash_display_stats();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, out.find("\n==========================================================\n"
                           "=====================  Global Cache  =====================\n"
                           "==========================================================\n\n"
                           "--------------------- Shared Memory Area Statistics"));
    EXPECT_NE(std::string::npos,
              out.find("\n------------------- Persistent Hash Table Statistics "
                       "--------------------------\n      Table Name       Lookups    Hits  "
                       "Enters Replaces Deletes    Size    Used\n"
                       "Sid->Uid                     2       1       4        1       1      "
                       "10  30.00%\n"));
    EXPECT_NE(std::string::npos, out.find("=====================  Private Cache =====================\n"));
}

} // namespace
