// File-system type and ACL support of the volume that holds a path, and the
// read-only attribute of files.
#include "ntutil/platform.h"
#include <atomic>
#include <cerrno>

namespace {

BOOL default_get_volume_information(const char *root, char *volume_name, DWORD volume_size,
                                    DWORD *serial, DWORD *max_component, DWORD *flags,
                                    char *fs_name, DWORD fs_size) {
    return ::GetVolumeInformationA(root, volume_name, volume_size, serial, max_component, flags,
                                   fs_name, fs_size);
}

const vz::VolumeApi kDefaultVolumeApi = {default_get_volume_information};
std::atomic<const vz::VolumeApi *> g_volume_api{&kDefaultVolumeApi};

constexpr DWORD kWidePathBytes = 2048;
constexpr DWORD kNarrowPathBytes = 1024;
constexpr DWORD kNameChars = 64;

} // namespace

namespace vz {

const VolumeApi &volume_api() noexcept { return *g_volume_api.load(std::memory_order_acquire); }

void set_volume_api(const VolumeApi *api) noexcept {
    g_volume_api.store(api ? api : &kDefaultVolumeApi, std::memory_order_release);
}

} // namespace vz

extern "C" int nt_get_fs_type(const char *path, int *type_out) {
    wchar_t wide[kWidePathBytes / sizeof(wchar_t)];
    char thin[kNarrowPathBytes];
    if (nt_get_full_wide_path(path, wide, sizeof wide) != 0) return -1;
    if (nt_get_thin_path(wide, thin, sizeof thin) != 0) return -1;
    char root[kNarrowPathBytes], rest[kNarrowPathBytes];
    if (nt_split_volume_root(thin, root, sizeof root, rest, sizeof rest) != 0) {
        if (type_out) *type_out = NT_FS_UNKNOWN;
        return -1;
    }
    char volume_name[kNameChars] = "", fs_name[kNameChars] = "";
    DWORD serial = 0, max_component = 0, flags = 0;
    if (!vz::volume_api().get_volume_information(root, volume_name, kNameChars, &serial,
                                                 &max_component, &flags, fs_name, kNameChars)) {
        if (type_out) *type_out = NT_FS_UNKNOWN;
        return -1;
    }
    fs_name[kNameChars - 1] = '\0';
    if (type_out) *type_out = vz::fs_type_from_name(fs_name);
    return 0;
}

extern "C" int nt_fs_has_acl(const char *path, int *has_acl) {
    if (!path) return -1;
    char full[MAX_PATH];
    DWORD n = ::GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return -1;
    char root[MAX_PATH], rest[MAX_PATH];
    if (nt_split_volume_root(full, root, sizeof root, rest, sizeof rest) != 0) return -1;
    DWORD serial = 0, max_component = 0, flags = 0;
    if (!vz::volume_api().get_volume_information(root, nullptr, 0, &serial, &max_component,
                                                 &flags, nullptr, 0))
        return -1;
    if (has_acl) *has_acl = (flags & FILE_PERSISTENT_ACLS) ? 1 : 0;
    return 0;
}

extern "C" int nt_get_file_readonly(const char *path) {
    DWORD attrs = path ? ::GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attrs == INVALID_FILE_ATTRIBUTES) return 1;
    return (attrs & FILE_ATTRIBUTE_READONLY) ? 1 : 0;
}

extern "C" int nt_clear_file_readonly(const char *path) {
    DWORD attrs = path ? ::GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attrs == INVALID_FILE_ATTRIBUTES) return 0;
    if (!(attrs & FILE_ATTRIBUTE_READONLY)) return 1;
    return ::SetFileAttributesA(path, attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) ? 1 : 0;
}
