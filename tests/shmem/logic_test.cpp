// The area's and the tables' pure rules over plain memory.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "shmem/area_logic.h"
#include "shmem/table_logic.h"
#include "varuzav.h"

namespace {

using vz::ShmemAreaHeader;
using vz::ShmemGuid;
using vz::SubareaStatus;

ShmemGuid guid(uint32_t n) {
    ShmemGuid g = {};
    g.data1 = 0xA0000000u + n;
    g.data2 = 0x1234;
    g.data3 = 0x5678;
    for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(0x10 * i + n);
    return g;
}

struct AreaBuffer {
    explicit AreaBuffer(uint32_t area_size = 0x1000)
        : bytes(area_size + vz::kAreaHeaderSize, 0xCC) {
        vz::init_header(bytes.data(), static_cast<uint32_t>(bytes.size()), 1000);
    }
    ShmemAreaHeader *h() { return reinterpret_cast<ShmemAreaHeader *>(bytes.data()); }
    std::vector<uint8_t> bytes;
};

TEST(AreaLogic, ConfiguredSizeOnlyStrictlyInsideTheBounds) {
    struct { bool readable; uint32_t value; uint32_t want; } cases[] = {
        {false, 0x500000, 0x300000},   {true, 0x300000, 0x300000}, {true, 0x300008, 0x300008},
        {true, 0x40000000, 0x300000},  {true, 0x3FFFFFFF, 0x3FFFFFFF}, {true, 0, 0x300000},
        {true, 0x1000, 0x300000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.want, vz::choose_area_size(c.readable, c.value)) << std::hex << c.value;
    EXPECT_EQ(0x300270u, vz::choose_area_size(true, 0x300008) + vz::kAreaHeaderSize);
}

TEST(AreaLogic, FreshHeaderIsValidAndZeroesTheArea) {
    AreaBuffer a;
    const ShmemAreaHeader *h = a.h();
    EXPECT_TRUE(vz::header_valid(h));
    EXPECT_TRUE(vz::header_matches(h, 24, static_cast<uint32_t>(a.bytes.size())));
    EXPECT_FALSE(vz::header_matches(h, 23, static_cast<uint32_t>(a.bytes.size())));
    EXPECT_FALSE(vz::header_matches(h, 24, static_cast<uint32_t>(a.bytes.size()) + 8));
    EXPECT_EQ(0, std::memcmp(a.bytes.data(), "ZCsh", 4));
    EXPECT_EQ(0, std::memcmp(a.bytes.data() + 0x260, "mem2", 4));
    EXPECT_EQ(616u, h->used_size);
    EXPECT_EQ(1000, h->last_update);
    for (size_t i = 0x268; i < a.bytes.size(); ++i) ASSERT_EQ(0, a.bytes[i]) << i;

    a.h()->version = 2;
    EXPECT_FALSE(vz::header_valid(a.h()));
    a.h()->version = 3;
    a.bytes[0x263] ^= 1;
    EXPECT_FALSE(vz::header_valid(a.h()));
}

TEST(AreaLogic, SubareasAreRoundedFoundAgainAndNeverResized) {
    AreaBuffer a;
    uint32_t size8 = 0, index = 99;
    ASSERT_TRUE(vz::round_up8(1, &size8));
    EXPECT_EQ(8u, size8);
    ASSERT_EQ(SubareaStatus::ok, vz::find_or_add_subarea(a.h(), 24, size8, guid(1), false, &index));
    EXPECT_EQ(0u, index);
    EXPECT_EQ(616u, a.h()->directory[0].offset);
    EXPECT_EQ(624u, a.h()->used_size);

    uint32_t size5 = 0, size9 = 0, size0 = 1;
    vz::round_up8(5, &size5);
    vz::round_up8(9, &size9);
    vz::round_up8(0, &size0);
    EXPECT_EQ(0u, size0);
    EXPECT_EQ(SubareaStatus::ok, vz::find_or_add_subarea(a.h(), 24, size5, guid(1), false, &index));
    EXPECT_EQ(0u, index);
    EXPECT_EQ(SubareaStatus::size_mismatch,
              vz::find_or_add_subarea(a.h(), 24, size9, guid(1), false, &index));
    EXPECT_EQ(1u, a.h()->num_subareas);
    EXPECT_FALSE(vz::round_up8(0xFFFFFFFFu, &size9));
}

TEST(AreaLogic, DirectoryFullAndOutOfSpace) {
    AreaBuffer a(24 * 16);
    uint32_t index = 0;
    for (uint32_t i = 0; i < 24; ++i)
        ASSERT_EQ(SubareaStatus::ok, vz::find_or_add_subarea(a.h(), 24, 16, guid(i), false, &index));
    EXPECT_EQ(24u, a.h()->num_subareas);
    EXPECT_EQ(SubareaStatus::directory_full,
              vz::find_or_add_subarea(a.h(), 24, 8, guid(30), false, &index));
    EXPECT_EQ(SubareaStatus::ok, vz::find_or_add_subarea(a.h(), 24, 16, guid(23), false, &index));
    EXPECT_EQ(23u, index);

    AreaBuffer b(64);
    EXPECT_EQ(SubareaStatus::no_space, vz::find_or_add_subarea(b.h(), 24, 72, guid(1), false, &index));
    EXPECT_EQ(SubareaStatus::ok, vz::find_or_add_subarea(b.h(), 24, 64, guid(1), false, &index));
    EXPECT_EQ(SubareaStatus::no_space, vz::find_or_add_subarea(b.h(), 24, 8, guid(2), false, &index));
    // A size near 4 GiB must not wrap past the check.
    EXPECT_EQ(SubareaStatus::no_space,
              vz::find_or_add_subarea(b.h(), 24, 0xFFFFFFF8u, guid(3), false, &index));
}

TEST(AreaLogic, ReadOnlyAndDamagedDirectories) {
    AreaBuffer a;
    uint32_t index = 0;
    ASSERT_EQ(SubareaStatus::ok, vz::find_or_add_subarea(a.h(), 24, 32, guid(1), false, &index));
    EXPECT_EQ(SubareaStatus::ok, vz::find_or_add_subarea(a.h(), 24, 32, guid(1), true, &index));
    EXPECT_EQ(SubareaStatus::not_found, vz::find_or_add_subarea(a.h(), 24, 32, guid(2), true, &index));

    uint32_t off = 0, size = 0;
    EXPECT_TRUE(vz::subarea_range(a.h(), 0, &off, &size));
    EXPECT_FALSE(vz::subarea_range(a.h(), 1, &off, &size));
    a.h()->directory[0].offset = a.h()->total_size - 8;   // runs past the end
    EXPECT_FALSE(vz::subarea_range(a.h(), 0, &off, &size));
    a.h()->num_subareas = 25;
    EXPECT_EQ(SubareaStatus::bad_directory,
              vz::find_or_add_subarea(a.h(), 24, 32, guid(1), false, &index));
    a.h()->magic = 0;
    EXPECT_EQ(SubareaStatus::invalid_header,
              vz::find_or_add_subarea(a.h(), 24, 32, guid(1), false, &index));
}

TEST(AreaLogic, BootTimeRuleIsStrict) {
    // now 10000 s, up for 3,500,999 ms: boot = 10000 - 3500 = 6500.
    EXPECT_FALSE(vz::stamp_after_boot(6500, 10000, 3500999));
    EXPECT_TRUE(vz::stamp_after_boot(6501, 10000, 3500999));
    EXPECT_FALSE(vz::stamp_after_boot(-5, 10000, 3500999));
}

TEST(AreaLogic, UuidTextAndNames) {
    ShmemGuid g = {0xC7534560, 0x08F7, 0x11D1, {0xBE, 0x5D, 0x00, 0x60, 0x97, 0x30, 0xD4, 0x7D}};
    char text[vz::kUuidTextSize];
    vz::format_uuid(g, text);
    EXPECT_STREQ("C7534560.08F711D1.BE5D.00:60:97:30:D4:7D", text);

    char name[64];
    ASSERT_TRUE(vz::compose_object_name("ZCshmemV3_area", true, nullptr, name, sizeof name));
    EXPECT_STREQ("Global\\ZCshmemV3_area", name);
    ASSERT_TRUE(vz::compose_object_name("ZCshmemV3_mutex", false, "S-1-5-21-1-2-3-1000", name,
                                        sizeof name));
    EXPECT_STREQ("ZCshmemV3_mutex.S-1-5-21-1-2-3-1000", name);
    EXPECT_FALSE(vz::compose_object_name("ZCshmemV3_mutex", true, "S-1-5-21-1111111111-2222222222",
                                         name, 30));
    EXPECT_STREQ("", name);
}

TEST(AreaLogic, BackingFilePathFitsItsBuffer) {
    char path[vz::kAreaPathSize];
    ASSERT_TRUE(vz::compose_area_path("C:\\zc\\data", nullptr, path));
    EXPECT_STREQ("C:\\zc\\data\\var\\cache\\ZCshmemV3", path);
    ASSERT_TRUE(vz::compose_area_path("C:\\d", "S-1-5-18", path));
    EXPECT_STREQ("C:\\d\\var\\cache\\ZCshmemV3.S-1-5-18", path);

    // The directory may take 260 - 22 - length(suffix) bytes with its NUL.
    EXPECT_EQ(238u, vz::host_dir_limit(nullptr));
    EXPECT_EQ(230u, vz::host_dir_limit("S-1-5-18"));
    std::string longest(237, 'x'), too_long(238, 'x');
    EXPECT_TRUE(vz::compose_area_path(longest.c_str(), nullptr, path));
    EXPECT_EQ(257u, std::strlen(path));
    EXPECT_FALSE(vz::compose_area_path(too_long.c_str(), nullptr, path));
    std::string sid_dir(229, 'y');
    EXPECT_TRUE(vz::compose_area_path(sid_dir.c_str(), "S-1-5-18", path));
    EXPECT_FALSE(vz::compose_area_path((sid_dir + "y").c_str(), "S-1-5-18", path));
}

// ---- tables ------------------------------------------------------------------

TEST(TableLogic, BucketsAndStrides) {
    struct { uint32_t capacity, buckets; } b[] = {{1, 7}, {7, 7}, {8, 17}, {17, 17}, {100, 127},
                                                  {2053, 2053}, {2054, 4093}, {100000, 4093}};
    for (const auto &c : b) EXPECT_EQ(c.buckets, vz::choose_buckets(c.capacity)) << c.capacity;
    struct { uint32_t key, data, stride; } s[] = {{68, 4, 80}, {322, 68, 396}, {4, 136, 148},
                                                  {4, 4, 16}, {0, 0, 8}};
    for (const auto &c : s) EXPECT_EQ(c.stride, vz::slot_stride(c.key, c.data));
    EXPECT_EQ(0u, vz::slot_stride(0xFFFFFFF0u, 0x20));
    EXPECT_EQ(92u + 4 * 7 + 80, vz::table_bytes(7, 1, 80));
}

// A table over a plain buffer with integer keys and 4-byte data.
class PlainTable : public ::testing::Test {
protected:
    void make(uint32_t capacity, uint32_t key_size = 4, uint32_t data_size = 4,
              uint32_t flags = 0) {
        uint32_t nb = vz::choose_buckets(capacity);
        block.assign(vz::table_bytes(nb, capacity, vz::slot_stride(key_size, data_size)), 0xAB);
        ASSERT_TRUE(vz::setup_table(block.data(), block.size(), capacity, key_size, data_size,
                                    "a table name that is much longer than thirty", flags));
        ASSERT_TRUE(vz::bind_table(block.data(), block.size(), &t));
    }
    bool enter(uint32_t key, uint32_t value) {
        return vz::enter_key(t, phash_int_hash_fn, phash_int_keycmp_fn, &key, &value, 4) !=
               vz::EnterResult::full;
    }
    bool find(uint32_t key, uint32_t *value = nullptr) {
        int32_t s = vz::find_slot(t, phash_int_hash_fn, phash_int_keycmp_fn, &key, nullptr, nullptr);
        if (s >= 0 && value) std::memcpy(value, t.data(static_cast<uint32_t>(s)), 4);
        return s >= 0;
    }
    bool remove(uint32_t key) {
        return vz::delete_key(t, phash_int_hash_fn, phash_int_keycmp_fn, &key, nullptr, nullptr);
    }
    void expect_sound() {
        vz::TableCheck c = vz::check_table(t, phash_int_hash_fn);
        EXPECT_TRUE(c.ok) << c.problem;
    }
    std::vector<uint8_t> block;
    vz::TableView t;
};

TEST_F(PlainTable, FreshTableLayout) {
    make(8);
    const vz::PhashHeader *h = t.hdr;
    EXPECT_EQ(0, std::memcmp(block.data(), "Phas", 4));
    EXPECT_EQ(0, std::memcmp(block.data() + 0x58, "hTbl", 4));
    EXPECT_EQ(17u, h->num_buckets);
    EXPECT_EQ(16u, h->stride);
    EXPECT_EQ(0, h->free_head);
    EXPECT_EQ(1, h->consistent);
    EXPECT_EQ(30u, std::strlen(h->name));
    EXPECT_EQ(0, h->pad1);
    for (uint32_t b = 0; b < 17; ++b) EXPECT_EQ(-1, t.buckets[b]);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(i == 7 ? -1 : int32_t(i + 1), t.next(i));
    expect_sound();
}

TEST_F(PlainTable, FillsToCapacityThenOnlyReplaces) {
    make(100);
    for (uint32_t k = 0; k < 100; ++k) ASSERT_TRUE(enter(k * 127, k)) << k;   // one bucket
    EXPECT_EQ(-1, t.hdr->free_head);
    EXPECT_FALSE(enter(5000, 1));
    EXPECT_EQ(100u, t.hdr->enters);
    EXPECT_TRUE(enter(42 * 127, 4242));
    uint32_t v = 0;
    ASSERT_TRUE(find(42 * 127, &v));
    EXPECT_EQ(4242u, v);
    EXPECT_EQ(1u, t.hdr->replaces);
    expect_sound();
}

TEST_F(PlainTable, FreedSlotIsReusedFirstAndKeepsOldBytes) {
    make(10);
    for (uint32_t k = 1; k <= 5; ++k) enter(k, k * 10);
    int32_t slot3 = vz::find_slot(t, phash_int_hash_fn, phash_int_keycmp_fn, "\3\0\0\0", nullptr,
                                  nullptr);
    ASSERT_GE(slot3, 0);
    EXPECT_TRUE(remove(3));
    EXPECT_FALSE(remove(3));
    EXPECT_EQ(slot3, t.hdr->free_head);
    EXPECT_EQ(0, t.in_use(static_cast<uint32_t>(slot3)));
    uint32_t old_data = 0;
    std::memcpy(&old_data, t.data(static_cast<uint32_t>(slot3)), 4);
    EXPECT_EQ(30u, old_data);
    EXPECT_FALSE(find(3));
    enter(77, 7);
    EXPECT_EQ(slot3, vz::find_slot(t, phash_int_hash_fn, phash_int_keycmp_fn, "\x4d\0\0\0",
                                   nullptr, nullptr));
    EXPECT_EQ(1u, t.hdr->deletes);
    expect_sound();
}

TEST_F(PlainTable, ShortDataIsZeroFilledAndDeletesUnlinkMidChain) {
    make(20, 4, 8);
    uint32_t key = 3;
    const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    vz::enter_key(t, phash_int_hash_fn, phash_int_keycmp_fn, &key, data, 8);
    vz::enter_key(t, phash_int_hash_fn, phash_int_keycmp_fn, &key, data, 3);
    int32_t s = vz::find_slot(t, phash_int_hash_fn, phash_int_keycmp_fn, &key, nullptr, nullptr);
    const char want[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(want, t.data(static_cast<uint32_t>(s)), 8));
    // 3, 20, 37 share bucket 3 of 17: chain 37 -> 20 -> 3; remove the middle one.
    uint32_t k20 = 20, k37 = 37;
    vz::enter_key(t, phash_int_hash_fn, phash_int_keycmp_fn, &k20, data, 8);
    vz::enter_key(t, phash_int_hash_fn, phash_int_keycmp_fn, &k37, data, 8);
    EXPECT_TRUE(remove(20));
    EXPECT_TRUE(find(3));
    EXPECT_TRUE(find(37));
    EXPECT_FALSE(find(20));
    expect_sound();
}

TEST_F(PlainTable, DamagedChainsEndTheWalk) {
    make(8);
    for (uint32_t k = 0; k < 4; ++k) enter(k * 17, k);   // one chain of four
    // A loop: the last slot of the chain points back at its head.
    int32_t head = t.buckets[0];
    int32_t i = head;
    while (t.next(static_cast<uint32_t>(i)) != -1) i = t.next(static_cast<uint32_t>(i));
    t.next(static_cast<uint32_t>(i)) = head;
    EXPECT_FALSE(find(99 * 17));   // bounded by capacity, does not hang
    EXPECT_FALSE(vz::check_table(t, phash_int_hash_fn).ok);
    // An index outside the table ends the chain.
    t.next(static_cast<uint32_t>(i)) = 1000;
    EXPECT_FALSE(find(99 * 17));
    t.buckets[0] = -7;
    EXPECT_FALSE(find(0));
    t.hdr->free_head = 12345;
    EXPECT_FALSE(enter(5, 5));   // a free head outside the table counts as full
}

TEST_F(PlainTable, ResetEmptiesAndBindRefusesForeignGeometry) {
    make(16);
    for (uint32_t k = 0; k < 10; ++k) enter(k, k);
    remove(4);
    vz::reset_table(t);
    EXPECT_FALSE(find(1));
    EXPECT_EQ(0u, t.hdr->enters + t.hdr->deletes + t.hdr->lookups);
    expect_sound();

    vz::TableView v;
    EXPECT_FALSE(vz::bind_table(block.data(), block.size() - 1, &v));   // does not fit
    t.hdr->capacity = 1u << 30;
    EXPECT_FALSE(vz::bind_table(block.data(), block.size(), &v));
    t.hdr->capacity = 16;
    t.hdr->stride = 4;   // smaller than key + data + 5
    EXPECT_FALSE(vz::bind_table(block.data(), block.size(), &v));
    t.hdr->stride = 16;
    EXPECT_TRUE(vz::bind_table(block.data(), block.size(), &v));
    t.hdr->magic = 0;
    EXPECT_FALSE(vz::bind_table(block.data(), block.size(), &v));
}

TEST_F(PlainTable, ScanVisitsLiveSlotsInSlotOrder) {
    make(8);
    for (uint32_t k = 0; k < 5; ++k) enter(k, k);
    remove(1);
    remove(3);
    std::vector<uint32_t> seen;
    for (uint32_t p = vz::next_live_slot(t, 0); p < t.capacity; p = vz::next_live_slot(t, p + 1)) {
        uint32_t k;
        std::memcpy(&k, t.key(p), 4);
        seen.push_back(k);
    }
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 4}), seen);
}

} // namespace
