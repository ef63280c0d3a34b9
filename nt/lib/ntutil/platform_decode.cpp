// Pure decoding for the platform queries: forced values, version records,
// file-system names, the product-suite list, long-path prefixes, volume
// roots and the names of language resource libraries.
#include "ntutil/platform.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vz {

namespace {

// ASCII-only case-insensitive equality (the forced values are ASCII words).
bool ascii_iequal(const char *a, const char *b) noexcept {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool is_separator(char c) noexcept { return c == '\\' || c == '/'; }

bool copy_piece(char *dst, size_t dst_size, const char *src, size_t len) noexcept {
    if (!dst || len >= dst_size) return false;
    std::memcpy(dst, src, len);
    dst[len] = '\0';
    return true;
}

} // namespace

DWORD decode_forced_platform(const char *value) noexcept {
    if (!value) return 0;
    static const struct { const char *name; DWORD flags; } table[] = {
        {"nt3", NT_PLATFORM_NT3},     {"nt4", NT_PLATFORM_NT4},
        {"nt5", NT_PLATFORM_NT5},     {"win95", NT_PLATFORM_WIN95},
        {"win98", NT_PLATFORM_WIN98}, {"win32s", NT_PLATFORM_WIN32S},
    };
    for (const auto &row : table)
        if (ascii_iequal(value, row.name)) return row.flags;
    return 0;
}

ForcedWts decode_forced_wts(const char *value) noexcept {
    if (!value || !*value) return ForcedWts::none;
    if (ascii_iequal(value, "admin")) return ForcedWts::admin_mode;
    if (ascii_iequal(value, "user")) return ForcedWts::user_mode;
    return ForcedWts::not_server;
}

DWORD platform_flags_from_version(DWORD platform_id, DWORD major, DWORD minor) noexcept {
    switch (platform_id) {
    case VER_PLATFORM_WIN32s:
        return NT_PLATFORM_WIN32S;
    case VER_PLATFORM_WIN32_WINDOWS:
        return minor < 10 ? NT_PLATFORM_WIN95 : NT_PLATFORM_WIN98;
    case VER_PLATFORM_WIN32_NT:
        if (major < 4) return NT_PLATFORM_NT3;
        return major == 4 ? NT_PLATFORM_NT4 : NT_PLATFORM_NT5;
    default:
        return NT_PLATFORM_WIN32S;
    }
}

int fs_type_from_name(const char *fs_name) noexcept {
    if (!fs_name) return NT_FS_UNKNOWN;
    if (!std::strcmp(fs_name, "FAT") || !std::strcmp(fs_name, "FAT32")) return NT_FS_FAT;
    if (!std::strcmp(fs_name, "NTFS")) return NT_FS_NTFS;
    if (!std::strcmp(fs_name, "HPFS")) return NT_FS_HPFS;
    if (!std::strcmp(fs_name, "CDFS")) return NT_FS_CDFS;
    return NT_FS_UNKNOWN;
}

bool multi_sz_has_terminal_server(const char *block, size_t size) noexcept {
    static const char wanted[] = "Terminal Server";
    const size_t wanted_len = sizeof wanted - 1;
    size_t i = 0;
    while (block && i < size) {
        size_t start = i;
        while (i < size && block[i] != '\0') ++i;
        size_t len = i - start;
        if (len == 0) break;                       // the empty string ends the list
        if (len == wanted_len && std::memcmp(block + start, wanted, wanted_len) == 0)
            return true;
        ++i;                                       // past the terminator
    }
    return false;
}

std::wstring strip_long_path_prefix(const wchar_t *path) {
    if (!path) return std::wstring();
    if (std::wcsncmp(path, L"\\\\?\\", 4) != 0) return std::wstring(path);
    const wchar_t *rest = path + 4;
    if (std::wcsncmp(rest, L"UNC", 3) == 0) return std::wstring(L"\\") + (rest + 3);
    return std::wstring(rest);
}

int split_volume_root(const char *path, LeadByteFn lead, char *root, size_t root_size,
                      char *rest, size_t rest_size) noexcept {
    if (!path) return -1;
    auto is_lead = [lead](char c) { return lead && lead(static_cast<unsigned char>(c)); };
    if (is_lead(path[0])) return -1;
    // Finds the next separator from p, stepping over two-byte characters.
    auto find_sep = [&is_lead](const char *p) -> const char * {
        while (*p) {
            if (is_lead(*p)) {
                if (!p[1]) return nullptr;         // a lead byte at the end: no character
                p += 2;
                continue;
            }
            if (is_separator(*p)) return p;
            ++p;
        }
        return nullptr;
    };

    if (is_separator(path[0]) && is_separator(path[1])) {
        const char *server = path + 2;
        const char *after_server = find_sep(server);
        if (!after_server || after_server == server) return -1;
        const char *share = after_server + 1;
        const char *after_share = find_sep(share);
        if (after_share == share) return -1;       // no share name
        if (!after_share) {
            size_t len = std::strlen(path);
            if (len == static_cast<size_t>(share - path)) return -1;   // no share name
            if (!root || len + 1 >= root_size) return -1;
            std::memcpy(root, path, len);
            root[len] = '\\';
            root[len + 1] = '\0';
            return copy_piece(rest, rest_size, "", 0) ? 0 : -1;
        }
        size_t root_len = static_cast<size_t>(after_share - path) + 1;
        if (!root || root_len >= root_size) return -1;
        std::memcpy(root, path, root_len - 1);
        root[root_len - 1] = '\\';
        root[root_len] = '\0';
        const char *r = after_share + 1;
        return copy_piece(rest, rest_size, r, std::strlen(r)) ? 0 : -1;
    }
    if (is_separator(path[0])) {
        if (!copy_piece(root, root_size, "\\", 1)) return -1;
        const char *r = path + 1;
        return copy_piece(rest, rest_size, r, std::strlen(r)) ? 0 : -1;
    }
    char d = path[0];
    if (((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && path[1] == ':' &&
        is_separator(path[2])) {
        if (!copy_piece(root, root_size, path, 3)) return -1;
        const char *r = path + 3;
        return copy_piece(rest, rest_size, r, std::strlen(r)) ? 0 : -1;
    }
    return -1;
}

const char *script_for_langid(LANGID lang) noexcept {
    if (PRIMARYLANGID(lang) != LANG_CHINESE) return "";
    switch (SUBLANGID(lang)) {
    case 1: case 3: case 5: return "Hant";
    case 2: case 4: return "Hans";
    default: return "";
    }
}

std::vector<std::string> resource_dll_candidates(const ResourceNameParts &p) {
    std::vector<std::string> out;
    const std::string head = p.drive + p.dir + "resdll\\" + p.base + "_";
    const std::string tail = std::string(p.debug ? "d" : "") + ".rsc";
    const bool lang = !p.language.empty(), script = !p.script.empty(),
               country = !p.country.empty();
    if (lang && script && country)
        out.push_back(head + p.language + "_" + p.script + "_" + p.country + tail);
    if (lang && script) out.push_back(head + p.language + "_" + p.script + tail);
    if (lang && country) {
        out.push_back(head + p.language + "_" + p.country + tail);
        out.push_back(head + p.language + "-" + p.country + tail);
    }
    if (lang) out.push_back(head + p.language + tail);
    if (!p.abbrev.empty()) out.push_back(head + p.abbrev + tail);
    if (!p.primary_abbrev.empty()) out.push_back(head + p.primary_abbrev + tail);
    return out;
}

int errno_from_win_error(DWORD e) noexcept {
    switch (e) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES: case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME: case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_ACCESS_DENIED: case ERROR_CURRENT_DIRECTORY: case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED: case ERROR_CANNOT_MAKE: case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED: case ERROR_SEEK_ON_DEVICE: case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
        return EACCES;
    case ERROR_INVALID_HANDLE: case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
        return EBADF;
    case ERROR_ARENA_TRASHED: case ERROR_NOT_ENOUGH_MEMORY: case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_BAD_ENVIRONMENT: return E2BIG;
    case ERROR_BAD_FORMAT: return ENOEXEC;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_NO_PROC_SLOTS: case ERROR_MAX_THRDS_REACHED: case ERROR_NESTING_NOT_ALLOWED:
        return EAGAIN;
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_DISK_FULL: return ENOSPC;
    case ERROR_WAIT_NO_CHILDREN: case ERROR_CHILD_NOT_COMPLETE: return ECHILD;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    default:
        break;
    }
    if (e >= ERROR_WRITE_PROTECT && e <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
    if (e >= ERROR_INVALID_STARTING_CODESEG && e <= ERROR_INFLOOP_IN_RELOC_CHAIN)
        return ENOEXEC;
    return EINVAL;
}

} // namespace vz
