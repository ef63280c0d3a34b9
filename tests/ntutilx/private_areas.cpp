// Every process of this test program (children included) gets shared-memory
// areas of its own: objects named with a per-process tag and backing files
// in a per-process directory. So the identity tables this program fills,
// flushes and refills are never those of another test program running in
// the same Wine prefix at the same time (the 32-bit ones included), and a
// simulated directory never reaches the machine's tables.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "shmem/area.h"
#include "vztest.h"

namespace {

std::string temp_dir() {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    return tmp;
}

bool process_alive(DWORD pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

// Directories of earlier runs whose process has ended.
void remove_stale_dirs(const std::string &mine) {
    WIN32_FIND_DATAA fd;
    std::string pattern = temp_dir() + "vzt-identity-areas-*";
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::string path = temp_dir() + fd.cFileName;
        DWORD pid = std::strtoul(fd.cFileName + std::strlen("vzt-identity-areas-"), nullptr, 10);
        if (path != mine && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !process_alive(pid))
            vzt::remove_tree(path);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

struct PrivateAreas {
    PrivateAreas() {
        char tag[64];
        std::snprintf(tag, sizeof tag, "vzt-identity-%lu", GetCurrentProcessId());
        std::string dir = temp_dir() + "vzt-identity-areas-" + std::to_string(GetCurrentProcessId());
        remove_stale_dirs(dir);
        CreateDirectoryA(dir.c_str(), nullptr);
        CreateDirectoryA((dir + "\\var").c_str(), nullptr);
        CreateDirectoryA((dir + "\\var\\cache").c_str(), nullptr);
        vz::set_area_test_config(tag, dir.c_str(), 0);
    }
};
const PrivateAreas g_private_areas;

} // namespace
