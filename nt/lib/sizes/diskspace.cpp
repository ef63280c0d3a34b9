// Free space for the caller, the file check of a replaced file, and the
// CD-ROM file-system test.
#include "varuzav.h"
#include "sizes/sizes.h"
#include "frame/trace.h"
#include "w32/handles.h"
#include <cstring>

namespace vz {

bool join_file_path(const char *dir, const char *name, LeadByteTest lead, char *out) noexcept {
    if (!dir || !name) return false;
    size_t d = std::strlen(dir), n = std::strlen(name);
    bool sep = d == 0 || !ends_with_separator(dir, lead, false);
    if (d + (sep ? 1 : 0) + n >= kPathBytes) return false;
    std::memcpy(out, dir, d);
    if (sep) out[d++] = '\\';
    std::memcpy(out + d, name, n + 1);
    return true;
}

} // namespace vz

extern "C" int varuzav_diskspace(const char *directory, DWORD *low, LONG *high) {
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExA(directory, &available, nullptr, nullptr)) {
        VZ_TRACE_FAIL_ARG("GetDiskFreeSpaceExA", directory ? directory : "(null)",
                          ::GetLastError());
        return 0;
    }
    DWORD l;
    LONG h;
    vz::lrge_split(static_cast<long long>(available.QuadPart), &l, &h);
    if (low) *low = l;
    if (high) *high = h;
    return 1;
}

extern "C" int varuzav_filesz_check(const char *directory, const char *file, DWORD *low,
                                    LONG *high) {
    char path[vz::kPathBytes];
    if (!vz::join_file_path(directory, file, vz::active_lead_byte_test(), path)) return -1;
    // Writable and not shared: a file that cannot be replaced fails here.
    vz::FileHandle h(::CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return -1;
    LARGE_INTEGER size;
    if (::GetFileSizeEx(h.get(), &size) && low && high)
        vz::lrge_split(vz::lrge_sub(vz::lrge_join(*low, *high), size.QuadPart), low, high);
    return 1;
}

extern "C" int varuzav_is_cdrom_fs(const char *path) {
    int type = NT_FS_UNKNOWN;
    return nt_get_fs_type(path, &type) == 0 && type == NT_FS_CDFS ? 1 : 0;
}
