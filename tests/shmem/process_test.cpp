// Reliability with several real processes: concurrent writers on one global
// table, a process that dies holding the lock mid-change, damaged and stale
// backing files, the read-only debug file, and concurrent first use by the
// threads of a fresh process. Every child runs this program with the test's
// own tag and directory (shmem_fixture.h), so none of it touches the
// product's objects. Each child is bounded by a time-out.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include "ntutil/platform.h"
#include "shmem/area_logic.h"
#include "shmem_fixture.h"

namespace {

using shmt::test_guid;

constexpr DWORD kChildTimeout = 60000;
// The peak is 4 * 150 own keys plus 40 shared ones, 640 records, so no enter can fail for lack of
// room.
constexpr UINT kWorkCapacity = 1024;
constexpr UINT kPerWorker = 150;
constexpr UINT kShared = 40;
constexpr int kWorkers = 4;

// The children's standard streams are in text mode.
std::string without_cr(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

struct Record {
    UINT owner;
    UINT value;
};

// Parent and child reach the same table by passing the same n, capacity and sizes. The result of
// phash_create is not looked at: t starts as null, and callers test the pointer.
phash_t *open_int_table(unsigned n, UINT capacity, UINT data_size, phash_hash_fn h = phash_int_hash_fn) {
    GUID id = test_guid(n);
    phash_t *t = nullptr;
    phash_create(&id, capacity, 4, data_size, h, phash_int_keycmp_fn, "process test", PHASH_GLOBAL,
                 &t);
    return t;
}

// ---- concurrent writers -------------------------------------------------------

// Worker w owns the keys w * 10000 + j; all workers also overwrite the shared
// keys 900000 + j with their own records.
VZT_CHILD(shmem_worker) {
    shmt::child_config(args);
    // Arguments 0 to 2 are the configuration. Worker numbers start at 1, so the own keys run from
    // 10000 to 40149 and never meet another worker's or the shared ones.
    UINT w = static_cast<UINT>(std::stoul(args.at(3)));
    phash_t *t = open_int_table(500, kWorkCapacity, sizeof(Record));
    // Each step that can fail has its own exit code, which the parent prints together with the
    // output.
    if (!t) return 10;
    for (UINT round = 0; round < 2; ++round) {
        for (UINT j = 0; j < kPerWorker; ++j) {
            UINT key = w * 10000 + j;
            Record r = {w, round};
            if (!phash_enter(t, &key, &r, sizeof r)) return 11;
            UINT shared = 900000 + j % kShared;
            // The value depends on the key alone, so whichever worker writes last, only the owner
            // varies. For j = 85 the key is 900005 and the value 5.
            Record s = {w, j % kShared};
            if (!phash_enter(t, &shared, &s, sizeof s)) return 12;
        }
        // Read back before the deletes: a record of another worker, or one left from the previous
        // round, shows here.
        for (UINT j = 0; j < kPerWorker; ++j) {
            UINT key = w * 10000 + j;
            Record r = {};
            UINT size = sizeof r;
            if (!phash_lookup(t, &key, &r, &size) || r.owner != w || r.value != round) return 13;
        }
        // Removes j = 0, 3, ..., 147, which is 50 keys. The second round enters them again, so
        // entries are freed and taken while the other workers do the same.
        for (UINT j = 0; j < kPerWorker; j += 3) {
            UINT key = w * 10000 + j;
            if (!phash_delete(t, &key)) return 14;
        }
    }
    // Last word on the keys: replace the even ones with value 7.
    for (UINT j = 0; j < kPerWorker; ++j) {
        // Multiples of 3 are already deleted and odd keys keep the 1 of the second round. So j = 2
        // gets 7, j = 5 stays 1 and j = 6 stays absent.
        if (j % 3 == 0 || j % 2) continue;
        UINT key = w * 10000 + j;
        Record r = {w, 7};
        if (!phash_enter(t, &key, &r, sizeof r)) return 15;
    }
    phash_close(t);
    return 0;
}

// Runs four worker processes at once, each waited for by a thread of its own, then checks every
// key and the table's structure through the parent's own view.
TEST(ShmemProcesses, ConcurrentWritersLeaveASoundTable) {
    shmt::PrivateAreas areas;
    phash_t *t = open_int_table(500, kWorkCapacity, sizeof(Record));   // keeps the section alive
    ASSERT_NE(nullptr, t);
    // Sized before the threads start, so each one writes its own element and nothing is
    // reallocated under them.
    std::vector<vzt::ChildResult> results(kWorkers);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        // w is captured by value because the loop changes it; the objects captured by reference
        // outlive the threads, which are joined below.
        threads.emplace_back([&, w] {
            auto a = areas.child_args();
            a.push_back(std::to_string(w + 1));
            results[w] = vzt::run_child("shmem_worker", a, {}, kChildTimeout);
        });
    }
    // All threads are joined before the first assertion that can leave the test, since destroying
    // a joinable std::thread ends the program.
    for (auto &th : threads) th.join();
    for (int w = 0; w < kWorkers; ++w)
        ASSERT_EQ(0u, results[w].exit_code) << "worker " << w + 1 << ": " << results[w].output;

    for (UINT w = 1; w <= kWorkers; ++w) {
        for (UINT j = 0; j < kPerWorker; ++j) {
            UINT key = w * 10000 + j;
            Record r = {};
            UINT size = sizeof r;
            int found = phash_lookup(t, &key, &r, &size);
            if (j % 3 == 0) {
                EXPECT_EQ(0, found) << key;
            } else {
                ASSERT_EQ(1, found) << key;
                EXPECT_EQ(w, r.owner);
                EXPECT_EQ(j % 2 ? 1u : 7u, r.value) << key;
            }
        }
    }
    for (UINT j = 0; j < kShared; ++j) {
        UINT key = 900000 + j;
        Record r = {};
        UINT size = sizeof r;
        ASSERT_EQ(1, phash_lookup(t, &key, &r, &size));
        // The last writer of a shared key is a matter of timing, so only the range of the owner
        // can be checked.
        EXPECT_TRUE(r.owner >= 1 && r.owner <= kWorkers);
        EXPECT_EQ(j, r.value);
    }
    // check_table gets the raw view and no table handle, so the lock is taken around it here.
    ASSERT_EQ(1, phash_lock(t));
    vz::TableCheck check = vz::check_table(t->view, phash_int_hash_fn);
    phash_unlock(t);
    EXPECT_TRUE(check.ok) << check.problem;
    // An entry is either live or free; a sum below the capacity would mean that one was lost from
    // both.
    EXPECT_EQ(kWorkCapacity, check.live + check.free);
    // (150 + 2) / 3 = 50 is the number of deleted keys per worker, which gives 4 * (150 - 50) + 40
    // = 440 live records.
    EXPECT_EQ(kWorkers * (kPerWorker - (kPerWorker + 2) / 3) + kShared, check.live);
    EXPECT_EQ(1, t->header->consistent);
    phash_close(t);
}

// ---- a lock holder that dies mid-change -----------------------------------------

DWORD dying_hash(const void *key) {
    UINT k;
    std::memcpy(&k, key, 4);
    // TerminateProcess runs no destructors or other cleanup in the process, so nothing can release
    // the lock or finish the change. The code 66 tells this death from the ordinary returns 10 to
    // 12.
    if (k == 666) ::TerminateProcess(::GetCurrentProcess(), 66);   // inside phash_enter, locked
    return k;
}

VZT_CHILD(shmem_dies_mid_enter) {
    shmt::child_config(args);
    phash_t *t = open_int_table(501, 64, 4, dying_hash);
    if (!t) return 10;
    // Ten finished records go in first, so that the next process can tell an emptied table from
    // one that was merely unlocked.
    for (UINT k = 1; k <= 10; ++k)
        if (!phash_enter(t, &k, &k, 4)) return 11;
    UINT k = 666;
    phash_enter(t, &k, &k, 4);
    return 12;   // not reached
}

VZT_CHILD(shmem_takes_over) {
    shmt::child_config(args);
    phash_t *t = open_int_table(501, 64, 4);
    if (!t) return 10;
    // Key 3 is one of the ten that the dead process had entered completely.
    UINT k = 3, v = 0, size = 4;
    if (phash_lookup(t, &k, &v, &size)) return 11;   // the table must be empty now
    // By now the open or the lookup has taken the lock over, so the table must already be marked
    // consistent, before anything is entered.
    if (t->header->consistent != 1 || t->header->free_head != 0) return 12;
    for (k = 20; k < 30; ++k)
        if (!phash_enter(t, &k, &k, 4)) return 13;
    k = 25;
    if (!phash_lookup(t, &k, &v, &size) || v != 25) return 14;
    phash_close(t);
    return 0;
}

TEST(ShmemProcesses, DeadLockHolderIsTakenOverAndTheTableEmptied) {
    shmt::PrivateAreas areas;
    phash_t *t = open_int_table(501, 64, 4);   // keeps the section alive
    ASSERT_NE(nullptr, t);
    auto died = vzt::run_child("shmem_dies_mid_enter", areas.child_args(), {}, kChildTimeout);
    ASSERT_EQ(66u, died.exit_code) << died.output;
    // The header is read directly. A call that takes the lock would do the takeover in this
    // process and leave nothing for the second child to show.
    EXPECT_EQ(0, t->header->consistent);   // left in the middle of the change
    auto next = vzt::run_child("shmem_takes_over", areas.child_args(), {}, kChildTimeout);
    ASSERT_EQ(0u, next.exit_code) << next.output;
    vz::TableCheck check = vz::check_table(t->view, phash_int_hash_fn);
    EXPECT_TRUE(check.ok) << check.problem;
    // Only keys 20 to 29 of the second child remain; had the first child's ten survived, there
    // would be 20.
    EXPECT_EQ(10u, check.live);
    phash_close(t);
}

// ---- a lock that is never released ------------------------------------------------

// Takes the area lock, says so through the first event, and exits still
// holding it when the second one is set.
VZT_CHILD(shmem_holds_lock) {
    shmt::child_config(args);
    phash_t *t = open_int_table(505, 8, 4);
    if (!t || !phash_lock(t)) return 10;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, args.at(3).c_str());
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, args.at(4).c_str());
    if (!ready || !quit) return 11;
    SetEvent(ready);
    // The wait is bounded so that the child ends even if the parent never sets the event.
    WaitForSingleObject(quit, 20000);
    // Returning without phash_unlock is the point: Windows marks a mutex as abandoned when its
    // owning thread ends.
    return 5;
}

TEST(ShmemProcesses, BoundedLockWaitGivesUpWithItsMessage) {
    shmt::PrivateAreas areas;
    phash_t *t = open_int_table(505, 8, 4);
    ASSERT_NE(nullptr, t);
    // The names carry the test's tag, so programs running in parallel do not signal each other.
    // Both events exist before the child starts, because it only opens them.
    std::string event_name = areas.tag() + "-ready";
    std::string quit_name = areas.tag() + "-quit";
    // Manual reset and initially unset: once set, an event stays set, whether or not the other
    // side is already waiting.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, quit_name.c_str());
    ASSERT_TRUE(ready && quit);
    auto args = areas.child_args();
    args.push_back(event_name);
    args.push_back(quit_name);
    vzt::ChildResult holder;
    std::thread th([&] { holder = vzt::run_child("shmem_holds_lock", args, {}, 20000); });
    // Kept in a flag instead of asserted, because leaving the test here would skip setting the
    // quit event and destroy a joinable thread. It is checked after the join.
    bool locked_elsewhere = WaitForSingleObject(ready, 15000) == WAIT_OBJECT_0;
    if (locked_elsewhere) {
        vz::set_area_lock_wait(300);
        testing::internal::CaptureStderr();
        UINT k = 1, v = 0, size = 4;
        EXPECT_EQ(0, phash_lookup(t, &k, &v, &size));
        EXPECT_EQ(0, phash_lock(t));
        std::string err = testing::internal::GetCapturedStderr();
        // The short limit must not outlast this block, since the enter below and later tests in
        // this process take locks too.
        vz::set_area_lock_wait(0);
        std::string want = std::string("Internal error: shmem_win32_lock_area_mutex(") +
                           t->subarea->area->mutex_name +
                           ") timed out waiting for mutex.\nReboot if this problem persists.\n";
        EXPECT_NE(std::string::npos, without_cr(err).find(want)) << err;
    }
    // The holder exits with the lock held: it is abandoned and taken over.
    SetEvent(quit);
    // Joined before the enter below, so that the holder is gone by then, and before its result is
    // read, which the thread writes.
    th.join();
    EXPECT_TRUE(locked_elsewhere) << holder.output;
    EXPECT_EQ(5u, holder.exit_code) << holder.output;
    UINT k = 1, v = 1;
    EXPECT_EQ(1, phash_enter(t, &k, &v, 4));
    CloseHandle(ready);
    CloseHandle(quit);
    phash_close(t);
}

// ---- backing files ----------------------------------------------------------------

// Creates the area with one table holding key 1, commits and exits.
VZT_CHILD(shmem_seed) {
    shmt::child_config(args);
    phash_t *t = open_int_table(502, 16, 4);
    if (!t) return 10;
    UINT k = 1, v = 1111;
    if (!phash_enter(t, &k, &v, 4)) return 11;
    shmem_area_t *a = nullptr;
    if (!shmem_create_area(0, 1, &a)) return 12;
    shmem_commit_area(a);
    return 0;
}

// 2: no attach; 1: the area was reinitialised; 0: the contents were taken up.
VZT_CHILD(shmem_probe) {
    shmt::child_config(args);
    shmem_area_t *a = nullptr;
    if (!shmem_create_area(0, 1, &a)) return 2;
    auto *h = static_cast<const vz::ShmemAreaHeader *>(a->view);
    // Looked at before the table is opened, because opening it in an empty area would create a
    // subarea and hide the reinitialisation.
    if (h->num_subareas == 0) return 1;
    phash_t *t = open_int_table(502, 16, 4);
    UINT k = 1, v = 0, size = 4;
    // 3 stands for an area that has subareas but does not yield the seeded record.
    if (!t || !phash_lookup(t, &k, &v, &size) || v != 1111) return 3;
    return 0;
}

// Each probe is a new process, and the test process never attaches to the area itself. No earlier
// attachment is therefore carried over, and each child has to judge the file as it finds it.
class BackingFiles : public ::testing::Test {
protected:
    // An assertion in here leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    void seed() {
        auto r = vzt::run_child("shmem_seed", areas.child_args(), {}, kChildTimeout);
        ASSERT_EQ(0u, r.exit_code) << r.output;
        bytes = shmt::file_bytes(areas.global_file());
        // The area size 0x300000 plus 0x268 bytes of header.
        ASSERT_EQ(0x300268u, bytes.size());
    }
    vz::ShmemAreaHeader *hdr() { return reinterpret_cast<vz::ShmemAreaHeader *>(bytes.data()); }
    DWORD probe(std::vector<std::string> args = {}) {
        if (args.empty()) args = areas.child_args();
        auto r = vzt::run_child("shmem_probe", args, {}, kChildTimeout);
        output = r.output;
        return r.exit_code;
    }
    shmt::PrivateAreas areas;
    std::vector<unsigned char> bytes;
    std::string output;
};

TEST_F(BackingFiles, SoundFileIsTakenUpDamagedOrStaleOnesAreReinitialised) {
    ASSERT_NO_FATAL_FAILURE(seed());
    EXPECT_EQ(0u, probe()) << output;
    const auto good = shmt::file_bytes(areas.global_file());

    // Current time less the uptime, in whole seconds: with now = 1000000 and 500000 ms of uptime,
    // the boot was at 999500.
    long long boot = now_seconds(nullptr) - static_cast<long long>(GetTickCount64() / 1000);
    struct Damage {
        const char *what;
        void (*apply)(std::vector<unsigned char> &, long long boot);
    } damages[] = {
        {"truncated", [](std::vector<unsigned char> &b, long long) { b.resize(300); }},
        {"truncated after the header", [](std::vector<unsigned char> &b, long long) { b.resize(4096); }},
        {"wrong magic", [](std::vector<unsigned char> &b, long long) { b[1] = 'X'; }},
        {"wrong end magic", [](std::vector<unsigned char> &b, long long) { b[0x262] = 'X'; }},
        {"another version", [](std::vector<unsigned char> &b, long long) { b[4] = 2; }},
        {"another size", [](std::vector<unsigned char> &b, long long) { b[0x258] += 8; }},
        {"another directory capacity", [](std::vector<unsigned char> &b, long long) { b[0x10] = 23; }},
        {"stamped before the boot", [](std::vector<unsigned char> &b, long long boot) {
             // The eight bytes at offset 8 hold the time stamp. Thirty seconds leave room for the
             // rounding in boot.
             long long t = boot - 30;
             std::memcpy(&b[8], &t, 8);
         }},
    };
    for (const auto &d : damages) {
        // Every case starts from a fresh copy of the good file, so the damages do not add up.
        auto b = good;
        d.apply(b, boot);
        shmt::put_file_bytes(areas.global_file(), b);
        EXPECT_EQ(1u, probe()) << d.what << ": " << output;
        auto after = shmt::file_bytes(areas.global_file());
        // The truncated cases must also be back at full length.
        ASSERT_EQ(0x300268u, after.size()) << d.what;
        EXPECT_TRUE(vz::header_valid(reinterpret_cast<vz::ShmemAreaHeader *>(after.data())));
    }
    // A stamp after the boot is taken up.
    auto b = good;
    long long recent = now_seconds(nullptr) - 2;
    std::memcpy(&b[8], &recent, 8);
    shmt::put_file_bytes(areas.global_file(), b);
    EXPECT_EQ(0u, probe()) << output;
    // Another configured size refuses nothing: the writable attach starts afresh.
    auto other = areas.child_args();
    // Index 2 is the area size. The file is sound at this point, so the size alone causes the new
    // start, and it then has 0x300008 + 0x268 = 0x300270 bytes.
    other[2] = "0x300008";
    EXPECT_EQ(1u, probe(other)) << output;
    EXPECT_EQ(0x300270u, shmt::file_bytes(areas.global_file()).size());
}

// ---- the read-only debug file ---------------------------------------------------------

VZT_CHILD(shmem_readonly_view) {
    shmt::child_config(args);
    shmem_area_t *a = nullptr, *p = nullptr;
    if (!shmem_create_area(0, 0, &a)) return 2;
    // Asking for write access afterwards gives the same area, which stays read-only.
    if (!shmem_create_area(0, 1, &p) || p != a) return 3;
    if (shmem_is_area_readonly(a) != 1) return 4;
    if (shmem_lock_area_mutex(a) != 1 || shmem_unlock_area_mutex(a) != 1) return 5;
    GUID known = test_guid(502), unknown = test_guid(503);
    shmem_subarea_t *s = nullptr;
    // Table 503 was never seeded, so this would have to create a subarea and must fail; table 502
    // below exists and opens.
    if (shmem_create_subarea(a, 0, &unknown, &s)) return 6;
    phash_t *t = open_int_table(502, 16, 4);
    if (!t) return 7;
    UINT lookups = t->header->lookups;
    UINT k = 1, v = 0, size = 4;
    if (!phash_lookup(t, &k, &v, &size) || v != 1111) return 8;
    // Even the lookup counter must stay as it is, since counting would write to the view.
    if (t->header->lookups != lookups) return 9;
    // Everything that would change the table is refused, and so is phash_lock, although the area
    // mutex calls above report success.
    if (phash_enter(t, &k, &v, 4) || phash_delete(t, &k) || phash_lock(t)) return 10;
    phash_cursor_t cursor = nullptr;
    if (!phash_next(t, &cursor, &k, 4, &v, 4)) return 11;
    phash_term_scan(&cursor);
    // None of these calls is checked for a result; the child only has to get past them to its
    // return 0.
    phash_flush_global_tables();
    shmem_commit_area(a);
    shmem_commit_subarea(t->subarea);
    phash_display_stats();
    (void)known;
    return 0;
}

TEST_F(BackingFiles, ReadOnlyDebugFileIsInspectedWithoutAChange) {
    ASSERT_NO_FATAL_FAILURE(seed());
    std::string saved = areas.dir() + "\\saved.area";
    ASSERT_TRUE(CopyFileA(areas.global_file().c_str(), saved.c_str(), FALSE));
    const auto before = shmt::file_bytes(saved);
    auto r = vzt::run_child("shmem_readonly_view", areas.child_args(),
                            {{"ORVENT_DEBUG_SHMEM_FILE", saved}}, kChildTimeout);
    r.output = without_cr(r.output);
    EXPECT_EQ(0u, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("Debug Shmem File: " + saved + "\n\n")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("process test"));
    EXPECT_TRUE(before == shmt::file_bytes(saved));

    // Damaged, truncated or missing saved files are refused, and stay as they are.
    auto damaged = before;
    damaged[0] = 'z';
    auto truncated = before;
    // 0x1000 bytes still contain the whole 0x268-byte header, so only the length gives this file
    // away.
    truncated.resize(0x1000);
    for (const auto *contents : {&damaged, &truncated}) {
        shmt::put_file_bytes(saved, *contents);
        r = vzt::run_child("shmem_probe", areas.child_args(), {{"ORVENT_DEBUG_SHMEM_FILE", saved}},
                           kChildTimeout);
        r.output = without_cr(r.output);
        // An ordinary backing file would be reinitialised here (code 1); a saved debug file must
        // be refused instead.
        EXPECT_EQ(2u, r.exit_code) << r.output;
        EXPECT_NE(std::string::npos,
                  r.output.find("Internal error: Data integrity check failed on \"" + saved +
                                "\".\n"))
            << r.output;
        EXPECT_TRUE(*contents == shmt::file_bytes(saved));
    }
    r = vzt::run_child("shmem_probe", areas.child_args(),
                       {{"ORVENT_DEBUG_SHMEM_FILE", areas.dir() + "\\missing.area"}}, kChildTimeout);
    EXPECT_EQ(2u, r.exit_code) << r.output;
}

// ---- first use by many threads of a fresh process ---------------------------------------

VZT_CHILD(shmem_threads_create) {
    shmt::child_config(args);
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    std::vector<shmem_area_t *> areas(kThreads, nullptr);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // All eight threads race to make the first attach of the process and to create the
            // same table.
            phash_t *t = open_int_table(504, 64, 4);
            if (!t) { ++failures; return; }
            areas[i] = t->subarea->area;
            UINT k = static_cast<UINT>(i);
            if (!phash_enter(t, &k, &k, 4)) ++failures;
            phash_close(t);
        });
    }
    for (auto &th : threads) th.join();
    // Tested before the pointers are compared, because a thread that failed to open the table
    // leaves its slot null.
    if (failures) return 10;
    for (auto *a : areas)
        if (a != areas[0]) return 11;
    phash_t *t = open_int_table(504, 64, 4);
    for (UINT k = 0; k < kThreads; ++k) {
        // 99 is none of the stored values 0 to 7, so a lookup that leaves v alone is noticed.
        UINT v = 99, size = 4;
        if (!phash_lookup(t, &k, &v, &size) || v != k) return 12;
    }
    // Eight creates with one GUID must end in a single subarea.
    if (static_cast<const vz::ShmemAreaHeader *>(areas[0]->view)->num_subareas != 1) return 13;
    return 0;
}

// A child is needed because earlier tests may already have attached in this process.
TEST(ShmemProcesses, ThreadsOfAFreshProcessAttachOnce) {
    shmt::PrivateAreas areas;
    auto r = vzt::run_child("shmem_threads_create", areas.child_args(), {}, kChildTimeout);
    EXPECT_EQ(0u, r.exit_code) << r.output;
}

} // namespace
