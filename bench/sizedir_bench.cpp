// Directory size walk benchmark: varuzav_sizedir_recurse against a bare
// FindFirstFileA/FindNextFileA recursion over the same tree, side by side
// in one run. The walk is the loop: the ratio should stay near 1.
//
//   bench_sizedir_bench.exe [files] [rounds]
//
// Two identical trees of nested folders are made in a temporary directory
// (default 20,000 files each: 20 folders of 10 folders of 100 files).
// Cold: the first walk of a tree that no walk has seen yet, one tree per
// method (the files were just written, so the system's own caches hold
// them; what is cold is every walk-side cache). Warm: the median of the
// rounds over one tree, the two methods alternating.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "timing.h"
#include "varuzav.h"
#include "file_tree.h"

namespace {

double g_qpc_ms = 0;

// The bare loop: one path buffer, every file's size added.
bool bare_walk(char *path, size_t len, unsigned long long *total) {
    if (len + 4 > MAX_PATH) return false;
    std::memcpy(path + len, "*.*", 4);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(path, &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (fd.cFileName[0] == '.' &&
                (fd.cFileName[1] == 0 || (fd.cFileName[1] == '.' && fd.cFileName[2] == 0)))
                continue;
            size_t n = std::strlen(fd.cFileName);
            if (len + n + 1 >= MAX_PATH) { ok = false; break; }
            std::memcpy(path + len, fd.cFileName, n);
            path[len + n] = '\\';
            if (!bare_walk(path, len + n + 1, total)) { ok = false; break; }
        } else {
            *total += (static_cast<unsigned long long>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return ok;
}

unsigned long long bare(const std::string &dir) {
    char path[MAX_PATH];
    std::memcpy(path, dir.c_str(), dir.size());
    path[dir.size()] = '\\';
    unsigned long long total = 0;
    return bare_walk(path, dir.size() + 1, &total) ? total : ~0ULL;
}

size_t small_size(int index) { return static_cast<size_t>(index % 64); }

void make_tree(const std::string &root, int files) {
    vzfiles::TreeShape shape;
    shape.files = files;
    shape.leaves = 10;
    shape.top = "top";
    shape.leaf = "leaf";
    shape.size = small_size;
    vzfiles::make_tree(root, shape);
}

} // namespace

int main(int argc, char **argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 20000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    if (files < 1) files = 20000;
    if (rounds < 1) rounds = 9;
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    g_qpc_ms = 1000.0 / static_cast<double>(f.QuadPart);

    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string base = std::string(tmp) + "vz-sizedir-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(base.c_str(), nullptr);
    std::string tree_a = base + "\\a", tree_b = base + "\\b";
    std::printf("making two trees of %d files in nested folders...\n", files);
    std::fflush(stdout);
    make_tree(tree_a, files);
    make_tree(tree_b, files);

    // Cold: one unseen tree per method.
    long long t0 = vzbench::ticks();
    unsigned long long bare_total = bare(tree_a);
    long long t1 = vzbench::ticks();
    DWORD lib_total = varuzav_sizedir_recurse(tree_b.c_str());
    long long t2 = vzbench::ticks();
    double cold_bare = (t1 - t0) * g_qpc_ms, cold_lib = (t2 - t1) * g_qpc_ms;
    if (bare_total != lib_total) {
        std::printf("totals differ: bare %llu, library %lu\n", bare_total,
                    static_cast<unsigned long>(lib_total));
    }

    // Warm: alternating rounds over tree a.
    std::vector<double> warm_bare, warm_lib;
    for (int r = 0; r < rounds; ++r) {
        long long a = vzbench::ticks();
        bare(tree_a);
        long long b = vzbench::ticks();
        varuzav_sizedir_recurse(tree_a.c_str());
        long long c = vzbench::ticks();
        warm_bare.push_back((b - a) * g_qpc_ms);
        warm_lib.push_back((c - b) * g_qpc_ms);
    }
    double wb = vzbench::median(warm_bare), wl = vzbench::median(warm_lib);
    std::printf("files per tree: %d, total bytes: %llu\n", files, bare_total);
    std::printf("cold: bare loop %.1f ms, varuzav_sizedir_recurse %.1f ms, ratio %.3f\n", cold_bare,
                cold_lib, cold_lib / cold_bare);
    std::printf("warm (median of %d): bare loop %.1f ms, varuzav_sizedir_recurse %.1f ms, ratio %.3f\n",
                rounds, wb, wl, wl / wb);
    std::printf("target: ratio at most 1.10\n");
    std::printf("ratio sizedir_cold %.3f 1.10\n", cold_lib / cold_bare);
    std::printf("ratio sizedir_warm %.3f 1.10\n", wl / wb);
    vzfiles::remove_tree(base);
    return 0;
}
