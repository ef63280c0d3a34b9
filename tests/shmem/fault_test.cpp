// A structured fault (an access fault while the table is touched) inside an
// operation goes on to the caller; when the caller's handler unwinds past
// the operation, the area lock is released on the way and the table is left
// marked for repair (a change) or consistent (a lookup).
#include <windows.h>
#include <excpt.h>
#include <setjmp.h>
#include <atomic>
#include <cstring>
#include <thread>
#include "shmem_fixture.h"

namespace {

// ---- a caller that catches structured exceptions ------------------------------

void (*g_call)(void *) = nullptr;
void *g_call_ctx = nullptr;

#if defined(__x86_64__)
extern "C" int vzt_fault_filter(EXCEPTION_POINTERS *, void *) { return EXCEPTION_EXECUTE_HANDLER; }

// 1 when the call ended in a structured exception that was caught here.
__attribute__((noinline, noclone, optimize("O0"))) int call_catching_faults() {
    volatile int faulted = 1;
    __try1(vzt_fault_filter)
    g_call(g_call_ctx);
    faulted = 0;
    __except1
    return faulted;
}
#elif defined(__i386__)
struct Registration {
    Registration *next;
    void *handler;
};
jmp_buf g_resume;

inline Registration *list_head() {
    Registration *p;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(p));
    return p;
}
inline void set_list_head(Registration *p) {
    __asm__ __volatile__("movl %0, %%fs:0" ::"r"(p) : "memory");
}

extern "C" EXCEPTION_DISPOSITION __cdecl vzt_catch_handler(EXCEPTION_RECORD *rec, void *frame,
                                                          CONTEXT *, void *) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    RtlUnwind(frame, nullptr, rec, nullptr);   // runs the inner frames' unwind handlers
    longjmp(g_resume, 1);
}

__attribute__((noinline)) int call_catching_faults() {
    volatile Registration reg;
    reg.next = list_head();
    reg.handler = reinterpret_cast<void *>(&vzt_catch_handler);
    set_list_head(const_cast<Registration *>(&reg));
    volatile int faulted = 0;
    if (setjmp(g_resume) == 0)
        g_call(g_call_ctx);
    else
        faulted = 1;
    set_list_head(reg.next);
    return faulted;
}
#endif

template <typename F>
int catching(F &&f) {
    g_call = [](void *p) { (*static_cast<F *>(p))(); };
    g_call_ctx = &f;
    return call_catching_faults();
}

// Read at run time, so the compiler cannot tell that it is a bad address.
volatile int *volatile g_bad_address = reinterpret_cast<int *>(0x10);

DWORD faulting_hash(const void *key) {
    UINT k;
    std::memcpy(&k, key, 4);
    if (k == 777) *g_bad_address = 1;   // an access fault inside the operation
    return k;
}

bool other_thread_can_lock(shmem_subarea_t *s) {
    std::atomic<int> locked{0};
    std::thread th([&] {
        locked = shmem_lock_mutex(s);
        if (locked) shmem_unlock_mutex(s);
    });
    th.join();
    return locked == 1;
}

TEST(ShmemFaults, FaultUnwoundPastAnOperationReleasesTheLock) {
    shmt::PrivateAreas areas;
    GUID id = shmt::test_guid(600);
    phash_t *t = nullptr;
    ASSERT_EQ(1, phash_create(&id, 16, 4, 4, faulting_hash, phash_int_keycmp_fn, "faults",
                              PHASH_GLOBAL, &t));
    shmem_area_t *a = t->subarea->area;
    UINT k = 1, v = 1, size = 4;
    ASSERT_EQ(1, phash_enter(t, &k, &v, 4));

    // A change cut short: the caller sees the fault, the lock is free, the
    // table is marked and found empty by the next operation.
    UINT bad = 777;
    EXPECT_EQ(1, catching([&] { phash_enter(t, &bad, &v, 4); }));
    EXPECT_EQ(0u, a->depth);
    EXPECT_EQ(0u, a->owner.load());
    EXPECT_EQ(0, t->header->consistent);
    EXPECT_TRUE(other_thread_can_lock(t->subarea));
    EXPECT_EQ(0, phash_lookup(t, &k, &v, &size));
    EXPECT_EQ(1, t->header->consistent);

    // A lookup: the table stays consistent.
    ASSERT_EQ(1, phash_enter(t, &k, &v, 4));
    EXPECT_EQ(1, catching([&] { phash_lookup(t, &bad, &v, &size); }));
    EXPECT_EQ(1, t->header->consistent);
    EXPECT_EQ(0u, a->depth);
    EXPECT_TRUE(other_thread_can_lock(t->subarea));
    EXPECT_EQ(1, phash_lookup(t, &k, &v, &size));

    // No fault: nothing is caught and everything goes on.
    EXPECT_EQ(0, catching([&] { phash_enter(t, &k, &v, 4); }));
    EXPECT_EQ(0u, a->depth);
    phash_close(t);
}

// A fault in the table lock's own writes, outside the operation proper: the
// repair of a table left inconsistent, the final consistent mark and the
// stamp of a change. The caller sees the fault and the area lock is free at
// once for everyone else; the next operation finds a usable table.
vz::TableLockStep g_fault_step = vz::TableLockStep::repair;
std::atomic<int> g_step_faults{0};
void fault_at_step(vz::TableLockStep s) {
    if (s == g_fault_step && g_step_faults.fetch_sub(1) > 0) *g_bad_address = 1;
}

TEST(ShmemFaults, FaultInTheLocksRepairOrFinalWritesReleasesTheLock) {
    enum Op { lookup, enter, remove, scan };
    struct Case {
        const char *what;
        vz::TableLockStep step;
        bool inconsistent;   // the table is left marked for repair first
        Op op;
    } cases[] = {
        {"repair before a lookup", vz::TableLockStep::repair, true, lookup},
        {"repair before an enter", vz::TableLockStep::repair, true, enter},
        {"final mark of a lookup", vz::TableLockStep::mark, false, lookup},
        {"final mark of a scan step", vz::TableLockStep::mark, false, scan},
        {"final mark of an enter", vz::TableLockStep::mark, false, enter},
        {"stamp of an enter", vz::TableLockStep::stamp, false, enter},
        {"stamp of a delete", vz::TableLockStep::stamp, false, remove},
    };
    // A lock left taken shows as a refused wait, not as 30 seconds of one.
    vz::set_area_lock_wait(300);
    for (const Case &c : cases) {
        shmt::PrivateAreas areas;
        GUID id = shmt::test_guid(602);
        phash_t *t = nullptr;
        ASSERT_EQ(1, phash_create(&id, 16, 4, 4, phash_int_hash_fn, phash_int_keycmp_fn,
                                  "lock faults", PHASH_GLOBAL, &t));
        shmem_area_t *a = t->subarea->area;
        UINT k = 1, v = 1, size = 4;
        ASSERT_EQ(1, phash_enter(t, &k, &v, 4));
        if (c.inconsistent) t->header->consistent = 0;

        g_fault_step = c.step;
        g_step_faults = 1;
        vz::set_table_lock_hook(fault_at_step);
        phash_cursor_t cursor = nullptr;
        UINT two = 2;
        int faulted = catching([&] {
            switch (c.op) {
            case lookup: phash_lookup(t, &k, &v, &size); break;
            case enter: phash_enter(t, &two, &v, 4); break;
            case remove: phash_delete(t, &k); break;
            case scan: phash_next(t, &cursor, nullptr, 0, nullptr, 0); break;
            }
        });
        vz::set_table_lock_hook(nullptr);
        phash_term_scan(&cursor);
        EXPECT_EQ(1, faulted) << c.what;
        EXPECT_TRUE(other_thread_can_lock(t->subarea)) << c.what;
        EXPECT_EQ(0u, a->owner.load()) << c.what;
        EXPECT_EQ(0u, a->depth) << c.what;
        // Usable again (repaired when it was left inconsistent).
        UINT k3 = 3, v3 = 33, got = 0;
        size = 4;
        EXPECT_EQ(1, phash_enter(t, &k3, &v3, 4)) << c.what;
        EXPECT_EQ(1, phash_lookup(t, &k3, &got, &size)) << c.what;
        EXPECT_EQ(33u, got) << c.what;
        EXPECT_EQ(1, t->header->consistent) << c.what;
        phash_close(t);
    }
    vz::set_area_lock_wait(0);
}

// A fault while the attach touches the new view, in a fresh process whose
// first table opening attaches the area: the fault reaches the caller, and
// the attach is tried again by the next opening, from any thread.
std::atomic<int> g_view_faults{0};
void fault_in_view() {
    if (g_view_faults.fetch_sub(1) > 0) *g_bad_address = 1;
}

VZT_CHILD(shmem_attach_fault) {
    shmt::child_config(args);
    GUID id = shmt::test_guid(601);
    phash_t *t = nullptr;
    g_view_faults = 1;
    vz::set_attach_view_hook(fault_in_view);
    int faulted = catching([&] {
        phash_create(&id, 8, 4, 4, phash_int_hash_fn, phash_int_keycmp_fn, "attach fault",
                     PHASH_GLOBAL, &t);
    });
    vz::set_attach_view_hook(nullptr);
    if (faulted != 1) return 10;
    shmem_area_t &g = vz::global_area_descriptor();
    if (g.attached || g.initialised || g.view || g.mutex || g.section) return 11;
    int created = 0;
    std::thread other([&] {   // a guard left taken would block this thread
        created = phash_create(&id, 8, 4, 4, phash_int_hash_fn, phash_int_keycmp_fn,
                               "attach fault", PHASH_GLOBAL, &t);
    });
    other.join();
    if (created != 1 || !t) return 12;
    UINT k = 3, v = 4;
    if (phash_enter(t, &k, &v, 4) != 1) return 13;
    if (!other_thread_can_lock(t->subarea)) return 14;
    phash_close(t);
    return 0;
}

TEST(ShmemFaults, FaultDuringTheFirstAttachLeavesItToBeTriedAgain) {
    shmt::PrivateAreas areas;
    auto r = vzt::run_child("shmem_attach_fault", areas.child_args(), {}, 30000);
    EXPECT_EQ(0u, r.exit_code) << r.output;
}

} // namespace
