#include "file_tree.h"
#include <windows.h>
#include <algorithm>

namespace vzfiles {

bool write_file(const std::string &path, const void *data, size_t size) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const char *p = static_cast<const char *>(data);
    bool ok = true;
    while (size && ok) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), w = 0;
        ok = WriteFile(f, p, n, &w, nullptr) && w == n;
        p += n;
        size -= n;
    }
    CloseHandle(f);
    return ok;
}

bool write_file(const std::string &path, const std::string &contents) {
    return write_file(path, contents.data(), contents.size());
}

bool write_pattern_file(const std::string &path, size_t size, unsigned seed) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::vector<char> buf(std::min<size_t>(size, 1 << 20));
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<char>(seed + i * 31);
    size_t left = size;
    bool ok = true;
    while (left && ok) {
        DWORD n = static_cast<DWORD>(std::min(left, buf.size())), w = 0;
        ok = WriteFile(f, buf.data(), n, &w, nullptr) && w == n;
        left -= n;
    }
    CloseHandle(f);
    return ok;
}

void remove_tree(const std::string &path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..") continue;
            std::string full = path + "\\" + n;
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(full);
            else DeleteFileA(full.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryA(path.c_str());
}

unsigned long long make_tree(const std::string &root, const TreeShape &shape,
                             std::vector<std::string> *objects) {
    CreateDirectoryA(root.c_str(), nullptr);
    const int per_folder = std::max(shape.per_folder, 1);
    unsigned long long bytes = 0;
    int made = 0;
    auto folder = [&](const std::string &dir) {
        CreateDirectoryA(dir.c_str(), nullptr);
        if (objects) objects->push_back(dir);
        for (int f = 0; f < per_folder && made < shape.files; ++f, ++made) {
            std::string p = dir + "\\file" + std::to_string(f) + ".dat";
            size_t size = shape.size ? shape.size(made) : 0;
            if (write_pattern_file(p, size, static_cast<unsigned>(made))) bytes += size;
            if (objects) objects->push_back(p);
        }
    };
    for (int top = 0; made < shape.files; ++top) {
        std::string t = root + "\\" + shape.top + std::to_string(top);
        if (shape.leaves <= 0) {
            folder(t);
            continue;
        }
        CreateDirectoryA(t.c_str(), nullptr);
        if (objects) objects->push_back(t);
        for (int leaf = 0; leaf < shape.leaves && made < shape.files; ++leaf)
            folder(t + "\\" + shape.leaf + std::to_string(leaf));
    }
    return bytes;
}

} // namespace vzfiles
