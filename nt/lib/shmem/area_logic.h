// The area's pure rules over plain memory: header validity and
// initialisation, the sub-area directory, the configured size, the boot-time
// rule, the backing file's path and the UUID's printed form. No platform
// calls, so the rules are tested over ordinary buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include "shmem/layout.h"

namespace vz {

constexpr uint32_t kDefaultAreaSize = 0x300000;   // 3 MiB of sub-area space
constexpr uint32_t kMaxAreaSize = 0x40000000;     // exclusive upper bound

// The configured area size: value when it could be read and lies strictly
// between 0x300000 and 0x40000000, else the 3 MiB default.
uint32_t choose_area_size(bool readable, uint32_t value) noexcept;

// Size rounded up to a multiple of 8 (0 stays 0); false when it would not
// fit in 32 bits.
bool round_up8(uint32_t size, uint32_t *out) noexcept;

// magic, end_magic and version hold.
bool header_valid(const ShmemAreaHeader *h) noexcept;
// Valid and laid out for this configuration (directory capacity, size).
bool header_matches(const ShmemAreaHeader *h, uint32_t max_subareas, uint32_t map_size) noexcept;
// Zeroes map_size bytes (at least the header's) and writes a fresh header.
void init_header(void *view, uint32_t map_size, int64_t now) noexcept;

// The boot-time rule: a stored stamp is taken up only when it is later than
// the boot, now - (milliseconds since start / 1000).
bool stamp_after_boot(int64_t last_update, int64_t now, uint64_t ms_since_boot) noexcept;

enum class SubareaStatus {
    ok,
    invalid_header,    // the header does not hold the magics and version
    bad_directory,     // num_subareas beyond the directory's capacity
    not_found,         // read-only area: nothing may be added
    directory_full,    // all 24 entries in use (silent)
    no_space,          // the area has no room left (reported with the UUID)
    size_mismatch,     // the UUID exists with another size (silent)
};
// Finds the entry of uuid, or appends one of rounded_size bytes (a multiple
// of 8) when allowed. *index_out receives the entry's index on ok. Space is
// bounded by total_size and by view_size, the bytes this process has mapped,
// so a damaged total_size or used_size never carves past the view.
SubareaStatus find_or_add_subarea(ShmemAreaHeader *h, uint32_t max_subareas,
                                  uint32_t rounded_size, const ShmemGuid &uuid, bool read_only,
                                  uint32_t *index_out, uint32_t view_size = 0xFFFFFFFFu) noexcept;

// The entry's byte range when the header is valid, the index is in use and
// the range lies inside total_size and view_size (so a damaged directory or
// size never sends a caller outside the view); false otherwise.
bool subarea_range(const ShmemAreaHeader *h, uint32_t index, uint32_t *offset,
                   uint32_t *size, uint32_t view_size = 0xFFFFFFFFu) noexcept;

// "%08X.%04X%04X.%02X%02X.%02X:%02X:%02X:%02X:%02X:%02X" (41 bytes with the NUL).
constexpr size_t kUuidTextSize = 48;
void format_uuid(const ShmemGuid &uuid, char (&out)[kUuidTextSize]) noexcept;

// The backing file: dir + "\var\cache\ZCshmemV3" [+ "." + suffix] into out
// (260 bytes). The directory is cut to 260 - 22 - length(suffix) bytes, as
// it is read from the registry. False when the result does not fit.
constexpr size_t kAreaPathSize = 260;
size_t host_dir_limit(const char *suffix) noexcept;
bool compose_area_path(const char *dir, const char *suffix, char (&out)[kAreaPathSize]) noexcept;

// The object name with or without its "Global\" prefix, and with "." and
// the SID text appended when sid_text is not null.
bool compose_object_name(const char *base, bool global_prefix, const char *sid_text,
                         char *out, size_t out_size) noexcept;

} // namespace vz
