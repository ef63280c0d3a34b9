// The byte layouts shared by every process that maps an area, 32-bit and
// 64-bit alike: fixed-size little-endian fields at fixed offsets, offsets and
// indices only, never pointers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vz {

// ---- the area header --------------------------------------------------------

constexpr uint32_t kAreaMagic = 0x6873435A;      // "ZCsh"
constexpr uint32_t kAreaEndMagic = 0x326D656D;   // "mem2"
constexpr uint32_t kAreaVersion = 3;
constexpr uint32_t kMaxSubareas = 24;
constexpr uint32_t kAreaHeaderSize = 616;        // 0x268

#pragma pack(push, 4)
struct ShmemGuid {                 // a Windows GUID, byte for byte
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct ShmemDirEntry {             // shmem_dir_entry
    ShmemGuid uuid;
    uint32_t offset;               // from the start of the mapping, multiple of 8
    uint32_t size;                 // multiple of 8
};

struct ShmemAreaHeader {           // shmem_area_header
    uint32_t magic;
    uint32_t version;
    int64_t last_update;           // seconds since 1970-01-01 UTC
    uint32_t max_subareas;
    uint32_t num_subareas;
    ShmemDirEntry directory[kMaxSubareas];
    uint32_t total_size;           // configured area size + 616
    uint32_t used_size;            // header included, multiple of 8
    uint32_t end_magic;
    uint32_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(ShmemGuid) == 16, "GUID layout");
static_assert(sizeof(ShmemDirEntry) == 24, "directory entry layout");
static_assert(offsetof(ShmemDirEntry, offset) == 16 && offsetof(ShmemDirEntry, size) == 20,
              "directory entry layout");
static_assert(sizeof(ShmemAreaHeader) == kAreaHeaderSize, "area header layout");
static_assert(offsetof(ShmemAreaHeader, version) == 0x004, "area header layout");
static_assert(offsetof(ShmemAreaHeader, last_update) == 0x008, "area header layout");
static_assert(offsetof(ShmemAreaHeader, max_subareas) == 0x010, "area header layout");
static_assert(offsetof(ShmemAreaHeader, num_subareas) == 0x014, "area header layout");
static_assert(offsetof(ShmemAreaHeader, directory) == 0x018, "area header layout");
static_assert(offsetof(ShmemAreaHeader, total_size) == 0x258, "area header layout");
static_assert(offsetof(ShmemAreaHeader, used_size) == 0x25C, "area header layout");
static_assert(offsetof(ShmemAreaHeader, end_magic) == 0x260, "area header layout");
static_assert(offsetof(ShmemAreaHeader, reserved) == 0x264, "area header layout");

// ---- the hash table inside a sub-area ---------------------------------------

constexpr uint32_t kTableMagic = 0x73616850;     // "Phas"
constexpr uint32_t kTableEndMagic = 0x6C625468;  // "hTbl"
constexpr uint32_t kTableHeaderSize = 92;
constexpr size_t kTableNameSize = 31;            // 30 characters and the NUL
constexpr uint32_t kTableFlagGlobal = 0x1;
constexpr uint32_t kTableFlagNoFlush = 0x2;

#pragma pack(push, 4)
struct PhashHeader {               // phash_header
    uint32_t magic;
    uint32_t capacity;
    uint32_t num_buckets;          // 0: not set up yet
    uint32_t stride;
    uint32_t key_size;
    uint32_t data_size;
    int32_t free_head;             // -1 when full
    char name[kTableNameSize];
    uint8_t pad1;
    uint32_t lookups;
    uint32_t hits;
    uint32_t enters;
    uint32_t replaces;
    uint32_t deletes;
    uint8_t consistent;            // 0 while a modification is in progress
    uint8_t pad2[3];
    uint32_t table_flags;
    uint32_t end_magic;
};
#pragma pack(pop)

static_assert(sizeof(PhashHeader) == kTableHeaderSize, "table header layout");
static_assert(offsetof(PhashHeader, capacity) == 0x04, "table header layout");
static_assert(offsetof(PhashHeader, num_buckets) == 0x08, "table header layout");
static_assert(offsetof(PhashHeader, stride) == 0x0C, "table header layout");
static_assert(offsetof(PhashHeader, key_size) == 0x10, "table header layout");
static_assert(offsetof(PhashHeader, data_size) == 0x14, "table header layout");
static_assert(offsetof(PhashHeader, free_head) == 0x18, "table header layout");
static_assert(offsetof(PhashHeader, name) == 0x1C, "table header layout");
static_assert(offsetof(PhashHeader, pad1) == 0x3B, "table header layout");
static_assert(offsetof(PhashHeader, lookups) == 0x3C, "table header layout");
static_assert(offsetof(PhashHeader, hits) == 0x40, "table header layout");
static_assert(offsetof(PhashHeader, enters) == 0x44, "table header layout");
static_assert(offsetof(PhashHeader, replaces) == 0x48, "table header layout");
static_assert(offsetof(PhashHeader, deletes) == 0x4C, "table header layout");
static_assert(offsetof(PhashHeader, consistent) == 0x50, "table header layout");
static_assert(offsetof(PhashHeader, table_flags) == 0x54, "table header layout");
static_assert(offsetof(PhashHeader, end_magic) == 0x58, "table header layout");

// An entry slot: `next` (int32) at 0, the key at 4, `in_use` (1 byte) at
// 4 + key_size, the data at 5 + key_size, padding to the stride.
constexpr uint32_t kSlotKeyOffset = 4;

} // namespace vz
