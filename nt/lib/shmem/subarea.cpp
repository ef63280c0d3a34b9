// Sub-areas: finding or carving them, their handles, the directory walk and
// the time stamps.
#include <cstdlib>
#include <cstring>
#include <new>
#include "frame/eventlog.h"
#include "shmem/fault_guard.h"
#include "ntutil/platform.h"
#include "shmem/area.h"
#include "shmem/area_logic.h"

namespace {

bool usable(shmem_area_t *a) noexcept { return vz::area_header(a) != nullptr; }

// The entry's range for a handle whose area is attached.
bool handle_range(shmem_subarea_t *s, uint32_t *offset, uint32_t *size) noexcept {
    if (!s) return false;
    vz::ShmemAreaHeader *h = vz::area_header(s->area);
    return h && vz::subarea_range(h, s->index, offset, size, s->area->map_size);
}

} // namespace

extern "C" int shmem_create_subarea(shmem_area_t *area, DWORD size, const GUID *uuid,
                                    shmem_subarea_t **subarea_out) {
    if (subarea_out) *subarea_out = nullptr;
    if (!uuid || !subarea_out) return 0;
    if (!area && !shmem_create_area(0, 0, &area)) return 0;
    uint32_t rounded = 0;
    if (!vz::round_up8(size, &rounded)) return 0;
    vz::ShmemAreaHeader *h = vz::area_header(area);
    if (!h || !vz::header_valid(h)) return 0;
    vz::ShmemGuid id;
    std::memcpy(&id, uuid, sizeof id);
    try {
        vz::AreaLockGuard lock(*area);
        if (!lock.held()) return 0;
        uint32_t index = 0;
        vz::SubareaStatus st = vz::SubareaStatus::invalid_header;
        vz::fault_guarded(
            [&] {
                st = vz::find_or_add_subarea(h, area->max_subareas, rounded, id,
                                             area->read_only != 0, &index, area->map_size);
            },
            [&] { lock.release(); });
        if (st == vz::SubareaStatus::no_space) {
            char text[vz::kUuidTextSize];
            vz::format_uuid(id, text);
            ntx_report_event(EVENTLOG_WARNING_TYPE,
                             "Failed to create shmem subarea for sub-area with id %s\n", text);
            return 0;
        }
        if (st != vz::SubareaStatus::ok) return 0;
        auto *handle = static_cast<shmem_subarea_t *>(std::malloc(sizeof(shmem_subarea_t)));
        if (!handle) return 0;
        handle->area = area;
        handle->index = index;
        *subarea_out = handle;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" void *shmem_get_subarea_addr(shmem_subarea_t *subarea) {
    uint32_t offset = 0, size = 0;
    if (!handle_range(subarea, &offset, &size)) return nullptr;
    return static_cast<char *>(subarea->area->view) + offset;
}

extern "C" DWORD shmem_get_subarea_size(shmem_subarea_t *subarea) {
    uint32_t offset = 0, size = 0;
    if (!handle_range(subarea, &offset, &size)) return 0;
    return size;
}

extern "C" void shmem_commit_subarea(shmem_subarea_t *subarea) {
    if (subarea) vz::stamp_area(subarea->area);
}

extern "C" void shmem_commit_area(shmem_area_t *area) {
    if (!usable(area) || area->read_only) return;
    vz::stamp_area(area);
    ::FlushViewOfFile(area->view, 0);
}

extern "C" int shmem_free_subarea(shmem_subarea_t *subarea) {
    if (!subarea || !usable(subarea->area)) return 0;
    std::free(subarea);
    return 1;
}

extern "C" int shmem_walk_subarea_info(shmem_area_t *area, int *cursor, void **addr_out,
                                       DWORD *size_out) {
    vz::ShmemAreaHeader *h = vz::area_header(area);
    if (!cursor || !h || !vz::header_valid(h)) return 0;
    uint32_t offset = 0, size = 0;
    if (*cursor < 0 || static_cast<uint32_t>(*cursor) >= h->num_subareas ||
        !vz::subarea_range(h, static_cast<uint32_t>(*cursor), &offset, &size, area->map_size)) {
        *cursor = -1;
        return 0;
    }
    if (size_out) *size_out = size;
    if (addr_out) *addr_out = static_cast<char *>(area->view) + offset;
    ++*cursor;
    return 1;
}
