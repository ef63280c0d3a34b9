// Tree removal that never goes through a link.
#include "tree_removal.h"
#include <cstdio>
#include "record_rules.h"

namespace zcsteps {

namespace {

struct OpenEntry {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~OpenEntry() { if (h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};
struct Search {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Search() { if (h != INVALID_HANDLE_VALUE) FindClose(h); }
};

std::string final_of(HANDLE h) {
    wchar_t wide[1024];
    DWORD n = GetFinalPathNameByHandleW(h, wide, 1024, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 1024) return std::string();
    char narrow[2048];
    int m = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), narrow, sizeof narrow, nullptr, nullptr);
    return m > 0 ? std::string(narrow, static_cast<size_t>(m)) : std::string();
}

std::string describe(const std::string &path, DWORD rc) {
    char code[64];
    std::snprintf(code, sizeof code, " (error %lu%s)", static_cast<unsigned long>(rc),
                  rc == kOutsideTarget ? ": it leads outside the folder, through a link" : "");
    return path + code;
}

int remove_below(const std::string &path, const std::string &below, std::vector<std::string> *left, int depth) {
    DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return 0;
    int count = 0;
    if (tree_entry(attrs) == TreeEntry::Folder && depth < 128) {
        WIN32_FIND_DATAA fd;
        Search find;
        find.h = FindFirstFileA((path + "\\*").c_str(), &fd);
        if (find.h != INVALID_HANDLE_VALUE) {
            do {
                std::string n = fd.cFileName;
                if (n == "." || n == "..") continue;
                std::string full = path + "\\" + n;
                if (tree_entry(fd.dwFileAttributes) == TreeEntry::Folder) {
                    count += remove_below(full, below, left, depth + 1);
                } else {
                    DWORD rc = delete_entry(full, below);
                    if (rc != 0 && rc != ERROR_FILE_NOT_FOUND) {
                        ++count;
                        if (left) left->push_back(describe(full, rc));
                    }
                }
            } while (FindNextFileA(find.h, &fd));
        }
    }
    DWORD rc = delete_entry(path, below);
    if (rc != 0 && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND) {
        // A folder that could not be emptied is counted by what is in it.
        if (count == 0) {
            ++count;
            if (left) left->push_back(describe(path, rc));
        }
    }
    return count;
}

} // namespace

std::string final_path(const std::string &path) {
    OpenEntry e;
    e.h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return e.h == INVALID_HANDLE_VALUE ? std::string() : final_of(e.h);
}

std::string parent_final_path(const std::string &path) {
    size_t sep = path.find_last_of('\\');
    if (sep == std::string::npos) return std::string();
    return final_path(path.substr(0, sep == 2 ? 3 : sep));       // a drive's root keeps its separator
}

DWORD delete_entry(const std::string &path, const std::string &below) {
    OpenEntry e;
    e.h = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (e.h == INVALID_HANDLE_VALUE) return GetLastError();
    std::string final = final_of(e.h);
    if (below.empty() || final.empty() || !path_below(final, below)) return kOutsideTarget;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(e.h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(e.h, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!SetFileInformationByHandle(e.h, FileDispositionInfo, &gone, sizeof gone)) return GetLastError();
    return 0;
}

int remove_tree(const std::string &path, const std::string &below, std::vector<std::string> *left) {
    return remove_below(path, below, left, 0);
}

void remove_tree(const std::string &path) { remove_tree(path, parent_final_path(path), nullptr); }

} // namespace zcsteps
