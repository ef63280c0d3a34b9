#include "shmem/area_logic.h"
#include <cstdio>
#include <cstring>

namespace vz {

uint32_t choose_area_size(bool readable, uint32_t value) noexcept {
    if (readable && value > kDefaultAreaSize && value < kMaxAreaSize) return value;
    return kDefaultAreaSize;
}

bool round_up8(uint32_t size, uint32_t *out) noexcept {
    if (size > 0xFFFFFFF8u) return false;
    *out = (size + 7u) & ~7u;
    return true;
}

bool header_valid(const ShmemAreaHeader *h) noexcept {
    return h && h->magic == kAreaMagic && h->end_magic == kAreaEndMagic &&
           h->version == kAreaVersion;
}

bool header_matches(const ShmemAreaHeader *h, uint32_t max_subareas, uint32_t map_size) noexcept {
    return header_valid(h) && h->max_subareas == max_subareas && h->total_size == map_size;
}

void init_header(void *view, uint32_t map_size, int64_t now) noexcept {
    std::memset(view, 0, map_size < kAreaHeaderSize ? kAreaHeaderSize : map_size);
    auto *h = static_cast<ShmemAreaHeader *>(view);
    h->version = kAreaVersion;
    h->max_subareas = kMaxSubareas;
    h->num_subareas = 0;
    h->total_size = map_size;
    h->used_size = kAreaHeaderSize;
    h->magic = kAreaMagic;
    h->end_magic = kAreaEndMagic;
    h->last_update = now;
}

bool stamp_after_boot(int64_t last_update, int64_t now, uint64_t ms_since_boot) noexcept {
    int64_t boot = now - static_cast<int64_t>(ms_since_boot / 1000u);
    return last_update > boot;
}

SubareaStatus find_or_add_subarea(ShmemAreaHeader *h, uint32_t max_subareas,
                                  uint32_t rounded_size, const ShmemGuid &uuid, bool read_only,
                                  uint32_t *index_out, uint32_t view_size) noexcept {
    if (!header_valid(h)) return SubareaStatus::invalid_header;
    uint32_t count = h->num_subareas;
    if (count > max_subareas || count > kMaxSubareas) return SubareaStatus::bad_directory;
    uint32_t index = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(&h->directory[i].uuid, &uuid, sizeof uuid) == 0) {
            index = i;
            break;
        }
    }
    if (index == count) {
        if (read_only) return SubareaStatus::not_found;
        if (count >= kMaxSubareas) return SubareaStatus::directory_full;
        uint32_t offset = 0;
        if (!round_up8(h->used_size, &offset)) return SubareaStatus::no_space;
        // used_size + size > total_size, in unsigned arithmetic without wrap.
        uint64_t end = static_cast<uint64_t>(offset) + rounded_size;
        if (static_cast<uint64_t>(h->used_size) + rounded_size > h->total_size ||
            end > h->total_size || end > view_size)
            return SubareaStatus::no_space;
        ShmemDirEntry &e = h->directory[count];
        e.uuid = uuid;
        e.offset = offset;
        e.size = rounded_size;
        h->used_size = offset + rounded_size;
        h->num_subareas = count + 1;
    }
    if (h->directory[index].size != rounded_size) return SubareaStatus::size_mismatch;
    *index_out = index;
    return SubareaStatus::ok;
}

bool subarea_range(const ShmemAreaHeader *h, uint32_t index, uint32_t *offset,
                   uint32_t *size, uint32_t view_size) noexcept {
    if (!header_valid(h)) return false;
    if (index >= h->num_subareas || index >= kMaxSubareas) return false;
    const ShmemDirEntry &e = h->directory[index];
    if (e.offset < kAreaHeaderSize ||
        static_cast<uint64_t>(e.offset) + e.size > h->total_size ||
        static_cast<uint64_t>(e.offset) + e.size > view_size)
        return false;
    *offset = e.offset;
    *size = e.size;
    return true;
}

void format_uuid(const ShmemGuid &u, char (&out)[kUuidTextSize]) noexcept {
    std::snprintf(out, sizeof out, "%08X.%04X%04X.%02X%02X.%02X:%02X:%02X:%02X:%02X:%02X",
                  static_cast<unsigned>(u.data1), u.data2, u.data3, u.data4[0], u.data4[1],
                  u.data4[2], u.data4[3], u.data4[4], u.data4[5], u.data4[6], u.data4[7]);
}

namespace {
constexpr const char kCacheFile[] = "var\\cache\\ZCshmemV3";
constexpr size_t kPathReserve = 22;   // "\" + the file name + "." + the NUL
} // namespace

size_t host_dir_limit(const char *suffix) noexcept {
    size_t s = suffix ? std::strlen(suffix) : 0;
    if (s + kPathReserve >= kAreaPathSize) return 0;
    return kAreaPathSize - kPathReserve - s;
}

bool compose_area_path(const char *dir, const char *suffix, char (&out)[kAreaPathSize]) noexcept {
    out[0] = '\0';
    if (!dir) return false;
    size_t limit = host_dir_limit(suffix);
    if (limit == 0 || std::strlen(dir) + 1 > limit) return false;
    int n = (suffix && *suffix)
                ? std::snprintf(out, sizeof out, "%s\\%s.%s", dir, kCacheFile, suffix)
                : std::snprintf(out, sizeof out, "%s\\%s", dir, kCacheFile);
    if (n < 0 || static_cast<size_t>(n) >= sizeof out) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool compose_object_name(const char *base, bool global_prefix, const char *sid_text,
                         char *out, size_t out_size) noexcept {
    if (!base || !out || out_size == 0) return false;
    int n = std::snprintf(out, out_size, "%s%s%s%s", global_prefix ? "Global\\" : "", base,
                          sid_text ? "." : "", sid_text ? sid_text : "");
    if (n < 0 || static_cast<size_t>(n) >= out_size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

} // namespace vz
