// The shared-memory area and the persistent hash tables, called by name.
//
// The area objects are machine-wide and shared with every other program of
// the Wine prefix. The scenario runs in a child process that forces the NT 4
// platform (ORVENT_FORCE_PLATFORM=nt4: no global namespace, so the objects
// are named without "Global\" and stay apart from the product's), points
// HostData at a temporary directory of its own, and is serialised between
// the 32-bit and 64-bit runs with a mutex of these tests.
#include "byname.h"
#include "vztest.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct area;
struct subarea;
struct table;
typedef DWORD (*hash_fn)(const void *);
typedef int (*cmp_fn)(const void *, const void *);

typedef int (*create_area_fn)(DWORD, int, area **);
typedef int (*create_subarea_fn)(area *, DWORD, const GUID *, subarea **);
typedef void *(*subarea_addr_fn)(subarea *);
typedef DWORD (*subarea_size_fn)(subarea *);
typedef int (*free_subarea_fn)(subarea *);
typedef int (*free_area_fn)(area *);
typedef int (*walk_fn)(area *, int *, void **, DWORD *);
typedef int (*area_int_fn)(area *);
typedef void (*commit_area_fn)(area *);
typedef int (*phash_create_fn)(const GUID *, UINT, UINT, UINT, hash_fn, cmp_fn, const char *, UINT,
                               table **);
typedef int (*phash_lookup_fn)(table *, const void *, void *, UINT *);
typedef int (*phash_enter_fn)(table *, const void *, const void *, UINT);
typedef int (*phash_delete_fn)(table *, const void *);
typedef int (*phash_next_fn)(table *, UINT **, void *, UINT, void *, UINT);
typedef void (*phash_term_fn)(UINT **);
typedef int (*phash_table_fn)(table *);
typedef void (*phash_void_fn)(void);
typedef LONG (*set_param_fn)(int, const void *, const char *);

template <typename Fn>
Fn get(const char *name) {
    HMODULE h = LoadLibraryA("varuzav.dll");
    Fn f = h ? reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(h, name))) : nullptr;
    if (!f) {
        std::printf("missing export %s\n", name);
        std::fflush(stdout);
        ExitProcess(100);
    }
    return f;
}

GUID guid(unsigned n) {
    GUID g = {0xB7000000u + n, 0x7E57, 0x0B17, {0x42, 0x59, 0x4E, 0x41, 0x4D, 0x45, 0, 0}};
    g.Data4[7] = static_cast<unsigned char>(n);
    g.Data4[6] = static_cast<unsigned char>(sizeof(void *));
    return g;
}

#define CHECK(cond)                                                                     \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::printf("check failed at line %d: %s\n", __LINE__, #cond);              \
            std::fflush(stdout);                                                        \
            return __LINE__;                                                            \
        }                                                                               \
    } while (0)

VZT_CHILD(shmem_byname_scenario) {
    const std::string host = args.at(0);
    auto set_param = get<set_param_fn>("ntregy_set_param");
    DWORD size = 0x300008;
    CHECK(set_param(45 /* ShmemTotalAreaSize */, &size, nullptr) == 0);
    CHECK(set_param(16 /* HostData */, host.c_str(), nullptr) == 0);

    auto create_area = get<create_area_fn>("shmem_create_area");
    auto create_sub = get<create_subarea_fn>("shmem_create_subarea");
    auto sub_addr = get<subarea_addr_fn>("shmem_get_subarea_addr");
    auto sub_size = get<subarea_size_fn>("shmem_get_subarea_size");
    auto free_sub = get<free_subarea_fn>("shmem_free_subarea");
    auto walk = get<walk_fn>("shmem_walk_subarea_info");
    auto readonly = get<area_int_fn>("shmem_is_area_readonly");
    auto lock = get<area_int_fn>("shmem_lock_area_mutex");
    auto unlock = get<area_int_fn>("shmem_unlock_area_mutex");
    auto commit = get<commit_area_fn>("shmem_commit_area");
    auto pcreate = get<phash_create_fn>("phash_create");
    auto plookup = get<phash_lookup_fn>("phash_lookup");
    auto penter = get<phash_enter_fn>("phash_enter");
    auto pdelete = get<phash_delete_fn>("phash_delete");
    auto pnext = get<phash_next_fn>("phash_next");
    auto pterm = get<phash_term_fn>("phash_term_scan");
    auto pclose = get<phash_table_fn>("phash_close");
    auto plock = get<phash_table_fn>("phash_lock");
    auto punlock = get<phash_table_fn>("phash_unlock");
    auto flush_global = get<phash_void_fn>("phash_flush_global_tables");
    auto stats = get<phash_void_fn>("phash_display_stats");
    auto int_hash = get<hash_fn>("phash_int_hash_fn");
    auto int_cmp = get<cmp_fn>("phash_int_keycmp_fn");

    area *g = nullptr;
    CHECK(create_area(0, 1, &g) == 1 && g);
    area *again = nullptr;
    CHECK(create_area(0, 1, &again) == 1 && again == g);
    CHECK(readonly(g) == 0);
    CHECK(lock(g) == 1 && lock(g) == 1 && unlock(g) == 1 && unlock(g) == 1);

    // Sub-areas: rounded to 8, found again, never resized; too large fails.
    GUID id = guid(1);
    subarea *s1 = nullptr, *s5 = nullptr, *s9 = nullptr;
    CHECK(create_sub(g, 1, &id, &s1) == 1 && sub_size(s1) == 8);
    CHECK(create_sub(g, 5, &id, &s5) == 1 && sub_addr(s5) == sub_addr(s1));
    CHECK(create_sub(g, 9, &id, &s9) == 0 && s9 == nullptr);
    GUID huge = guid(2);
    CHECK(create_sub(g, 0x300008, &huge, &s9) == 0);
    free_sub(s1);
    free_sub(s5);

    // Tables: bucket counts and strides show in the sub-area sizes.
    struct { UINT capacity, key, data, bytes; const char *name; } tables[] = {
        {1, 4, 4, (92 + 4 * 7 + 16 + 7) & ~7u, "cap 1"},
        {8, 4, 4, (92 + 4 * 17 + 8 * 16 + 7) & ~7u, "cap 8"},
        {2053, 4, 4, (92 + 4 * 2053 + 2053 * 16 + 7) & ~7u, "cap 2053"},
        {2054, 4, 4, (92 + 4 * 4093 + 2054 * 16 + 7) & ~7u, "cap 2054"},
        {10, 68, 4, (92 + 4 * 17 + 10 * 80 + 7) & ~7u, "stride 80"},
        {10, 322, 68, (92 + 4 * 17 + 10 * 396 + 7) & ~7u, "stride 396"},
        {10, 4, 136, (92 + 4 * 17 + 10 * 148 + 7) & ~7u, "stride 148"},
    };
    std::vector<DWORD> want_sizes = {8};
    unsigned n = 10;
    for (const auto &t : tables) {
        GUID tid = guid(n++);
        table *h = nullptr;
        CHECK(pcreate(&tid, t.capacity, t.key, t.data, int_hash, int_cmp, t.name, 1, &h) == 1);
        pclose(h);
        want_sizes.push_back(t.bytes);
    }
    int cursor = 0;
    void *addr = nullptr;
    DWORD got_size = 0;
    std::vector<DWORD> sizes;
    while (walk(g, &cursor, &addr, &got_size)) sizes.push_back(got_size);
    CHECK(cursor == -1);
    CHECK(sizes == want_sizes);

    // A table of capacity 5: truncated lookup, full table, freed slot reused.
    GUID main_id = guid(30);
    table *t = nullptr;
    CHECK(pcreate(&main_id, 5, 4, 4, int_hash, int_cmp, "main", 1, &t) == 1);
    for (UINT k = 1; k <= 5; ++k) {
        UINT v = k * 100;
        CHECK(penter(t, &k, &v, 4) == 1);
    }
    UINT k6 = 6, v6 = 600;
    CHECK(penter(t, &k6, &v6, 4) == 0);       // full: a new key is refused
    UINT k2 = 2, v2 = 222;
    CHECK(penter(t, &k2, &v2, 4) == 1);       // a replacement still works
    unsigned char small[4] = {0, 0, 0x77, 0x77};
    UINT len = 2;
    CHECK(plookup(t, &k2, small, &len) == 0 && len == 4);
    CHECK(small[0] == 222 && small[1] == 0 && small[2] == 0x77);
    UINT k3 = 3;
    CHECK(pdelete(t, &k3) == 1 && pdelete(t, &k3) == 0);
    UINT k9 = 9, v9 = 900;
    CHECK(penter(t, &k9, &v9, 4) == 1);
    std::vector<UINT> order;
    UINT *scan = nullptr;
    UINT key = 0, val = 0;
    while (pnext(t, &scan, &key, 4, &val, 4)) order.push_back(key);
    CHECK(scan == nullptr);
    CHECK((order == std::vector<UINT>{1, 2, 9, 4, 5}));   // slot 2 was reused
    CHECK(pnext(t, &scan, &key, 4, &val, 4) == 1);
    pterm(&scan);
    CHECK(scan == nullptr);
    CHECK(plock(t) == 1);
    len = 4;
    CHECK(plookup(t, &k9, &val, &len) == 1 && val == 900);   // nested in the lock
    CHECK(punlock(t) == 1);

    // Flush: the PHASH_NOFLUSH table keeps its entries.
    GUID kept_id = guid(31);
    table *kept = nullptr;
    CHECK(pcreate(&kept_id, 4, 4, 4, int_hash, int_cmp, "kept", 1 | 2, &kept) == 1);
    CHECK(penter(kept, &k9, &v9, 4) == 1);
    flush_global();
    len = 4;
    CHECK(plookup(t, &k9, &val, &len) == 0);
    len = 4;
    CHECK(plookup(kept, &k9, &val, &len) == 1 && val == 900);

    // The directory takes 24 entries; the 25th fails without a message.
    unsigned used = static_cast<unsigned>(sizes.size()) + 2;
    for (unsigned i = used; i < 24; ++i) {
        GUID fid = guid(40 + i);
        subarea *f = nullptr;
        CHECK(create_sub(g, 8, &fid, &f) == 1);
        free_sub(f);
    }
    GUID last = guid(90);
    subarea *f = nullptr;
    CHECK(create_sub(g, 8, &last, &f) == 0);
    commit(g);
    stats();
    pclose(t);
    pclose(kept);
    return 0;
}

TEST(ByNameShmem, ExportsResolve) {
    const char *names[] = {
        "shmem_create_area", "shmem_create_subarea", "shmem_get_subarea_addr",
        "shmem_get_subarea_size", "shmem_commit_subarea", "shmem_commit_area",
        "shmem_free_subarea", "shmem_free_area", "shmem_walk_subarea_info",
        "shmem_is_area_readonly", "shmem_lock_area_mutex", "shmem_unlock_area_mutex",
        "shmem_lock_mutex", "shmem_unlock_mutex", "phash_create", "phash_lookup", "phash_enter",
        "phash_delete", "phash_next", "phash_term_scan", "phash_close", "phash_lock",
        "phash_unlock", "phash_flush_global_tables", "phash_flush_private_tables",
        "phash_display_stats"};
    for (const char *n : names) EXPECT_NE(GetProcAddress(byname::dll(), n), nullptr) << n;
    for (const char *n : {"shmem_print_area_stats", "phash_reset", "shmem_boot_time_check"})
        EXPECT_EQ(GetProcAddress(byname::dll(), n), nullptr) << n;
}

TEST(ByNameShmem, AreaSubareasAndTables) {
    HANDLE serial = CreateMutexA(nullptr, FALSE, "vzt-shmem-byname-serial");
    ASSERT_NE(nullptr, serial);
    DWORD w = WaitForSingleObject(serial, 120000);
    ASSERT_TRUE(w == WAIT_OBJECT_0 || w == WAIT_ABANDONED);
    {
        vzt::RegistrySandbox sandbox;
        vzt::TempDir dir;
        CreateDirectoryA(dir.file("var").c_str(), nullptr);
        CreateDirectoryA(dir.file("var\\cache").c_str(), nullptr);
        auto r = vzt::run_child("shmem_byname_scenario", {dir.path()},
                                {{"ORVENT_FORCE_PLATFORM", "nt4"}, {"ORVENT_DEBUG_SHMEM_FILE", ""}},
                                60000);
        std::string out = r.output;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(0u, r.exit_code) << out;
        EXPECT_NE(std::string::npos, out.find("  Section: ZCshmemV3_area\n  Mutex: ZCshmemV3_mutex\n"))
            << out;
        EXPECT_NE(std::string::npos, out.find("/0x00300270 (Used/Total)")) << out;
        EXPECT_NE(std::string::npos, out.find("# of Sub-Areas:  24/24 ")) << out;
        char line[128];
        std::snprintf(line, sizeof line, "%-22s %7d %7d %7d  %7d %7d %7d %6.2f%%\n", "main", 1, 0, 0,
                      0, 0, 5, 0.0);
        EXPECT_NE(std::string::npos, out.find(line)) << out;
        EXPECT_EQ(std::string::npos, out.find("Failed to create shmem subarea")) << out;
        auto bytes = vzt::read_file(dir.file("var\\cache\\ZCshmemV3"));
        EXPECT_EQ(0x300270u, bytes.size());

        // zcadmin opens the saved area read-only and prints its tables.
        std::string tool = "\"" + vzt::self_dir() + "zcadmin.exe\"";
        std::string file = dir.file("var\\cache\\ZCshmemV3");
        auto dump = vzt::run_command(tool + " shmem dump \"" + file + "\"", {}, 60000);
        out = dump.output;
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(0u, dump.exit_code) << out;
        EXPECT_NE(std::string::npos, out.find("Debug Shmem File: " + file + "\n")) << out;
        EXPECT_NE(std::string::npos, out.find(line)) << out;
        EXPECT_EQ(std::string::npos, out.find("Private Cache")) << out;
        EXPECT_TRUE(bytes == vzt::read_file(file));
        EXPECT_EQ(2u, vzt::run_command(tool + " shmem flush", {}, 60000).exit_code);
        EXPECT_EQ(1u, vzt::run_command(tool + " shmem dump \"" + dir.file("none") + "\"", {}, 60000)
                          .exit_code);
    }
    ReleaseMutex(serial);
    CloseHandle(serial);
}

} // namespace
