// Persistent hash table benchmark: the cost of each table operation next to
// the floor that every operation pays by design, one uncontended wait and
// release of a named mutex, measured side by side in one run.
//
//   bench_phash_bench.exe [iterations]
//
// (a) the floor; (b) lookups (hits, misses), entries of new keys and
// replacements, deletions at 10 %, 50 % and 100 % fill for capacities 100
// and 4093, and the same operations nested inside phash_lock; (c) the same
// operations with 4 processes on one table. The areas are the benchmark's
// own (a name tag and a temporary host directory), never the product's.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "timing.h"
#include "shmem/area.h"
#include "shmem/phash.h"
#include "varuzav.h"

namespace {

double g_qpc_ns = 0;

double ns_since(long long start, long long end) { return (end - start) * g_qpc_ns; }

struct Data {
    UINT a, b;
};

GUID table_guid(UINT capacity) {
    GUID g = {0xBE4C0000u + capacity, 0x7E57, 0x0BE4, {0x42, 0x45, 0x4E, 0x43, 0x48, 0, 0, 0}};
    return g;
}

phash_t *open_table(UINT capacity) {
    GUID id = table_guid(capacity);
    phash_t *t = nullptr;
    if (!phash_create(&id, capacity, 4, sizeof(Data), phash_int_hash_fn, phash_int_keycmp_fn,
                      "bench", PHASH_GLOBAL, &t))
        return nullptr;
    return t;
}

// An operation's cost and, measured interleaved with it call by call, the
// floor under the same conditions (the scheduler's noise under Wine is
// large, so the ratio is taken against the floor of the same moments).
struct Cost {
    double op = 0;
    double floor = 0;
};
struct OpCosts {
    Cost hit, miss, enter_new, replace, del;
};

HANDLE g_floor_mutex = nullptr;

void floor_pair() {
    WaitForSingleObject(g_floor_mutex, INFINITE);
    ReleaseMutex(g_floor_mutex);
}

void empty_table(phash_t *t, UINT capacity) {
    for (UINT k = 0; k < capacity; ++k) phash_delete(t, &k);
}

// Fills keys 0 .. n-1; the operations below keep the fill level.
void fill(phash_t *t, UINT n) {
    for (UINT k = 0; k < n; ++k) {
        Data d = {k, 0};
        phash_enter(t, &k, &d, sizeof d);
    }
}

template <typename Op>
Cost timed(int iterations, bool with_floor, Op op) {
    Cost c;
    for (int i = 0; i < iterations; ++i) {
        long long a = vzbench::ticks();
        if (with_floor) floor_pair();
        long long b = vzbench::ticks();
        op(i);
        long long e = vzbench::ticks();
        if (with_floor) c.floor += ns_since(a, b);
        c.op += ns_since(b, e);
    }
    c.op /= iterations;
    c.floor /= iterations;
    return c;
}

// The operations on a table holding keys 0 .. n-1 (n >= 1); the changes
// use keys base .. base+n-1 (so that processes keep to their own keys).
OpCosts measure_ops(phash_t *t, UINT n, UINT base, int iterations, bool with_floor) {
    OpCosts c;
    c.hit = timed(iterations, with_floor, [&](int i) {
        UINT k = static_cast<UINT>(i) % n;
        Data out;
        UINT size = sizeof out;
        phash_lookup(t, &k, &out, &size);
    });
    c.miss = timed(iterations, with_floor, [&](int i) {
        UINT k = 1000000 + static_cast<UINT>(i);
        Data out;
        UINT size = sizeof out;
        phash_lookup(t, &k, &out, &size);
    });
    c.replace = timed(iterations, with_floor, [&](int i) {
        UINT k = base + static_cast<UINT>(i) % n;
        Data d = {k, static_cast<UINT>(i)};
        phash_enter(t, &k, &d, sizeof d);
    });
    // Delete a key, then enter it again as a new key: the fill level stays.
    Cost del, ent;
    for (int i = 0; i < iterations; ++i) {
        UINT k = base + static_cast<UINT>(i) % n;
        long long a = vzbench::ticks();
        if (with_floor) floor_pair();
        long long b = vzbench::ticks();
        phash_delete(t, &k);
        long long e = vzbench::ticks();
        if (with_floor) floor_pair();
        long long f = vzbench::ticks();
        Data d = {k, 2};
        phash_enter(t, &k, &d, sizeof d);
        long long g = vzbench::ticks();
        if (with_floor) {
            del.floor += ns_since(a, b);
            ent.floor += ns_since(e, f);
        }
        del.op += ns_since(b, e);
        ent.op += ns_since(f, g);
    }
    del.op /= iterations;
    del.floor /= iterations;
    ent.op /= iterations;
    ent.floor /= iterations;
    c.del = del;
    c.enter_new = ent;
    return c;
}

// Ratios are to the floor measured interleaved with the operation (or to
// the given floor for nested operations, which pay no mutex at all).
// The largest "x floor" of each mode (plain, nested, 4 procs), for the
// summary lines.
double g_worst[3] = {};

void print_row(const char *label, UINT capacity, int fill_pct, const OpCosts &c,
               double fixed_floor) {
    double &worst = g_worst[std::strcmp(label, "plain") == 0 ? 0 : std::strcmp(label, "nested") == 0 ? 1 : 2];
    struct { const char *name; Cost v; } ops[] = {{"lookup hit", c.hit},
                                                  {"lookup miss", c.miss},
                                                  {"enter new", c.enter_new},
                                                  {"enter replace", c.replace},
                                                  {"delete", c.del}};
    for (const auto &o : ops) {
        double floor = o.v.floor > 0 ? o.v.floor : fixed_floor;
        std::printf("%-10s %8u %5d%%  %-14s %12.0f %12.0f %9.3f\n", label, capacity, fill_pct,
                    o.name, o.v.op, floor, floor > 0 ? o.v.op / floor : 0.0);
        if (floor > 0) worst = std::max(worst, o.v.op / floor);
    }
}

void open_floor_mutex() {
    char name[64];
    std::snprintf(name, sizeof name, "vzbench-floor-%lu", GetCurrentProcessId());
    g_floor_mutex = CreateMutexA(nullptr, FALSE, name);
}

// The floor: one uncontended wait and release of a named mutex.
double measure_floor(int iterations) {
    for (int i = 0; i < 100; ++i) floor_pair();
    long long s = vzbench::ticks();
    for (int i = 0; i < iterations; ++i) floor_pair();
    return ns_since(s, vzbench::ticks()) / iterations;
}

// ---- worker processes ---------------------------------------------------------

int worker_main(int argc, char **argv) {
    // --worker TAG DIR ID CAPACITY FILL ITERATIONS OUTFILE
    if (argc < 10) return 2;
    vz::set_area_test_config(argv[2], argv[3], 0x300000);
    UINT id = static_cast<UINT>(std::strtoul(argv[4], nullptr, 10));
    UINT capacity = static_cast<UINT>(std::strtoul(argv[5], nullptr, 10));
    UINT n = static_cast<UINT>(std::strtoul(argv[6], nullptr, 10));
    int iterations = std::atoi(argv[7]);
    phash_t *t = open_table(capacity);
    if (!t) return 3;
    char event_name[128];
    std::snprintf(event_name, sizeof event_name, "vzbench-go-%s", argv[2]);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, event_name);
    if (go) {
        WaitForSingleObject(go, 60000);
        CloseHandle(go);
    }
    // Each worker changes its own quarter of the filled keys.
    UINT share = n / 4 ? n / 4 : 1;
    UINT base = (id % 4) * share;
    open_floor_mutex();
    OpCosts c = measure_ops(t, share, base, iterations, true);
    FILE *f = std::fopen(argv[8], "w");
    if (!f) return 4;
    for (const Cost *k : {&c.hit, &c.miss, &c.enter_new, &c.replace, &c.del})
        std::fprintf(f, "%f %f\n", k->op, k->floor);
    std::fclose(f);
    phash_close(t);
    (void)argv[9];
    return 0;
}

bool run_workers(const std::string &tag, const std::string &dir, UINT capacity, UINT n,
                 int iterations, OpCosts *avg) {
    char event_name[128];
    std::snprintf(event_name, sizeof event_name, "vzbench-go-%s", tag.c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, event_name);
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::vector<PROCESS_INFORMATION> procs;
    std::vector<std::string> outs;
    for (int w = 0; w < 4; ++w) {
        std::string out = dir + "\\worker" + std::to_string(w) + ".txt";
        DeleteFileA(out.c_str());
        outs.push_back(out);
        std::string cmd = std::string("\"") + self + "\" --worker " + tag + " \"" + dir + "\" " +
                          std::to_string(w) + " " + std::to_string(capacity) + " " +
                          std::to_string(n) + " " + std::to_string(iterations) + " \"" + out +
                          "\" x";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back('\0');
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi))
            break;
        CloseHandle(pi.hThread);
        procs.push_back(pi);
    }
    Sleep(1500);   // let the workers map the area and open the table
    SetEvent(go);
    bool ok = procs.size() == 4;
    for (auto &p : procs) {
        if (WaitForSingleObject(p.hProcess, 300000) != WAIT_OBJECT_0) {
            TerminateProcess(p.hProcess, 1);
            ok = false;
        }
        DWORD code = 1;
        GetExitCodeProcess(p.hProcess, &code);
        if (code) ok = false;
        CloseHandle(p.hProcess);
    }
    CloseHandle(go);
    OpCosts sum;
    for (const auto &o : outs) {
        FILE *f = std::fopen(o.c_str(), "r");
        if (!f) {
            ok = false;
            continue;
        }
        for (Cost *k : {&sum.hit, &sum.miss, &sum.enter_new, &sum.replace, &sum.del}) {
            double op = 0, fl = 0;
            if (std::fscanf(f, "%lf %lf", &op, &fl) != 2) ok = false;
            k->op += op / 4;
            k->floor += fl / 4;
        }
        std::fclose(f);
    }
    *avg = sum;
    return ok;
}

std::string make_temp_dir(const std::string &tag) {
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string dir = std::string(tmp) + tag;
    CreateDirectoryA(dir.c_str(), nullptr);
    CreateDirectoryA((dir + "\\var").c_str(), nullptr);
    CreateDirectoryA((dir + "\\var\\cache").c_str(), nullptr);
    return dir;
}

void remove_dir(const std::string &dir) {
    for (const char *f : {"\\var\\cache\\ZCshmemV3", "\\worker0.txt", "\\worker1.txt",
                          "\\worker2.txt", "\\worker3.txt"})
        DeleteFileA((dir + f).c_str());
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\var\\cache\\ZCshmemV3.*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do DeleteFileA((dir + "\\var\\cache\\" + fd.cFileName).c_str());
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA((dir + "\\var\\cache").c_str());
    RemoveDirectoryA((dir + "\\var").c_str());
    RemoveDirectoryA(dir.c_str());
}

} // namespace

int main(int argc, char **argv) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    g_qpc_ns = 1e9 / static_cast<double>(f.QuadPart);
    if (argc > 1 && std::strcmp(argv[1], "--worker") == 0) return worker_main(argc, argv);

    int iterations = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    char tag[64];
    std::snprintf(tag, sizeof tag, "vzbench-%u-%lu", static_cast<unsigned>(sizeof(void *) * 8),
                  GetCurrentProcessId());
    std::string dir = make_temp_dir(tag);
    vz::set_area_test_config(tag, dir.c_str(), 0x300000);

    std::printf("phash benchmark (%u-bit), %d operations per figure\n",
                static_cast<unsigned>(sizeof(void *) * 8), iterations);
    open_floor_mutex();
    if (!g_floor_mutex) return 1;
    double floor = measure_floor(iterations * 5);
    std::printf("(a) floor: one uncontended wait and release of a named mutex: %.0f ns\n\n", floor);

    std::printf("(b) one process; \"floor\" is the mutex pair timed interleaved with the "
                "operation, call by call\n%-10s %8s %6s  %-14s %12s %12s %9s\n",
                "mode", "capacity", "fill", "operation", "ns/op", "floor ns", "x floor");
    const UINT capacities[] = {100, 4093};
    const int fills[] = {10, 50, 100};
    std::vector<phash_t *> tables;
    for (UINT cap : capacities) {
        phash_t *t = open_table(cap);
        if (!t) {
            std::printf("cannot create the table of capacity %u\n", cap);
            return 1;
        }
        tables.push_back(t);
        for (int pct : fills) {
            UINT n = std::max<UINT>(1, cap * static_cast<UINT>(pct) / 100);
            empty_table(t, cap);
            fill(t, n);
            print_row("plain", cap, pct, measure_ops(t, n, 0, iterations, true), floor);
            // Nested inside phash_lock: the lock is already held by this thread.
            phash_lock(t);
            OpCosts nested = measure_ops(t, n, 0, iterations, false);
            phash_unlock(t);
            print_row("nested", cap, pct, nested, floor);
        }
    }

    std::printf("\n(c) 4 processes on one table (each changes its own quarter of the keys;"
                " ns per operation as each process sees it, averaged)\n");
    std::printf("%-10s %8s %6s  %-14s %12s %12s %9s\n", "mode", "capacity", "fill", "operation",
                "ns/op", "floor ns", "x floor");
    for (size_t i = 0; i < 2; ++i) {
        UINT cap = capacities[i];
        for (int pct : fills) {
            UINT n = std::max<UINT>(4, cap * static_cast<UINT>(pct) / 100);
            empty_table(tables[i], cap);
            fill(tables[i], n);
            OpCosts avg;
            if (!run_workers(tag, dir, cap, n, iterations / 2, &avg))
                std::printf("worker processes failed for capacity %u fill %d%%\n", cap, pct);
            else
                print_row("4 procs", cap, pct, avg, floor);
        }
    }
    std::printf("ratio phash_plain_worst %.3f -\n", g_worst[0]);
    std::printf("ratio phash_nested_worst %.3f -\n", g_worst[1]);
    std::printf("ratio phash_4procs_worst %.3f -\n", g_worst[2]);
    for (phash_t *t : tables) phash_close(t);
    shmem_free_area(&vz::global_area_descriptor());
    remove_dir(dir);
    return 0;
}
