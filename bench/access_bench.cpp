// The DACL walk: varuzav_group_access over a tree of 10,000 files against a
// bare loop that sets the same DACL on each file and directory with
// SetNamedSecurityInfoA, on the same tree in the same run.
//
//   bench_access_bench.exe [FILES] [ROUNDS]
//
// The tree: 10 folders of 10 subfolders, FILES/100 files in each. Each
// round times both, alternating which goes first; the figures are the
// medians.
#include <windows.h>
#include <aclapi.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "timing.h"
#include "varuzav.h"
#include "file_tree.h"

int main(int argc, char **argv) {
    int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (files < 100) files = 100;
    if (rounds < 1) rounds = 1;
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    char root_buf[MAX_PATH + 40];
    std::snprintf(root_buf, sizeof root_buf, "%svz-access-bench-%lu", tmp, GetCurrentProcessId());
    std::string root = root_buf;
    std::vector<std::string> objects;          // every file and folder below the root
    vzfiles::TreeShape shape;
    shape.files = files / 100 * 100;
    shape.per_folder = files / 100;
    shape.leaves = 10;
    vzfiles::make_tree(root, shape, &objects);
    const char *group = "EVERYONE";
    // The DACL the walk gives a file, set by the bare loop on every object.
    if (varuzav_group_access(root.c_str(), group) != 0) {
        std::printf("varuzav_group_access failed\n");
        vzfiles::remove_tree(root);
        return 1;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    ACL *dacl = nullptr;
    GetNamedSecurityInfoA(objects.back().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, &dacl, nullptr, &sd);

    std::vector<double> walk, bare;
    for (int r = 0; r < rounds; ++r) {
        auto time_walk = [&] {
            double t0 = vzbench::now_ms();
            DWORD rc = varuzav_group_access(root.c_str(), group);
            walk.push_back(vzbench::now_ms() - t0);
            if (rc) std::printf("walk: error %lu\n", rc);
        };
        auto time_bare = [&] {
            double t0 = vzbench::now_ms();
            for (const std::string &o : objects)
                SetNamedSecurityInfoA(const_cast<char *>(o.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
            bare.push_back(vzbench::now_ms() - t0);
        };
        if (r % 2) { time_bare(); time_walk(); }
        else { time_walk(); time_bare(); }
    }
    LocalFree(sd);
    double w = vzbench::median(walk), b = vzbench::median(bare);
    std::printf("DACL walk over %d files and %d folders (%d rounds, medians)\n",
                static_cast<int>(objects.size()) - 110, 110, rounds);
    std::printf("  varuzav_group_access          %9.1f ms  (%.1f us per object)\n", w,
                w * 1000.0 / objects.size());
    std::printf("  bare SetNamedSecurityInfoA    %9.1f ms  (%.1f us per object)\n", b,
                b * 1000.0 / objects.size());
    std::printf("  ratio walk / bare             %9.2f   (target at most 1.20)\n", w / b);
    std::printf("ratio access_walk %.3f 1.20\n", w / b);
    vzfiles::remove_tree(root);
    return 0;
}
