// The table operations: create, lookup, enter, delete, scan, lock, close.
// Each takes the area lock once (recursively when the caller already holds
// it through phash_lock) and repairs a table left inconsistent by a
// modification that was cut short.
#include "shmem/phash.h"
#include <cstdlib>
#include "shmem/fault_guard.h"
#include <cstring>
#include <initializer_list>
#include <new>

namespace vz {

namespace {

struct AreaOnce {
    SRWLOCK lock = SRWLOCK_INIT;
    std::atomic<int> state{0};           // 0 untried, 1 attached, 2 failed
    std::atomic<shmem_area_t *> area{nullptr};
    std::atomic<DWORD> thread{0};        // the thread attaching, or 0
};
AreaOnce g_global_once;
AreaOnce g_private_once;

// What the unlock does to the table.
enum class OpKind { read, modify };

std::atomic<void (*)(TableLockStep)> g_step_hook{nullptr};

void step(TableLockStep s) noexcept {
    if (void (*hook)(TableLockStep) = g_step_hook.load(std::memory_order_relaxed)) hook(s);
}

// The table lock: the area lock, the repair of an interrupted modification
// on the way in and, on the way out, the table marked consistent (or, for a
// modification that did not finish, inconsistent) before the area lock is
// released. Every touch of the view happens inside run_locked's guarded
// frame, so a fault in any of them unwinds with the area lock released.
class TableLock {
public:
    TableLock(phash_t &t, OpKind kind) noexcept : t_(t), kind_(kind) {
        shmem_area_t *a = t.subarea->area;
        held_ = a && a->attached.load(std::memory_order_acquire) && area_lock(*a);
    }
    // A C++ exception out of an operation: the same way out as a fault seen
    // in the operation.
    ~TableLock() { leave(); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

    bool held() const noexcept { return held_; }
    // The repair of a table left inconsistent by an earlier modification.
    void repair() noexcept {
        if (!held_ || t_.read_only || t_.header->consistent != 0) return;
        step(TableLockStep::repair);
        reset_table(t_.view);
        t_.header->consistent = 1;
        stamp_area(t_.subarea->area);
    }
    // The final writes and the release of the area lock.
    void leave() noexcept {
        if (!held_) return;
        if (!t_.read_only) {
            step(TableLockStep::mark);
            if (kind_ == OpKind::modify && !finished_) {
                t_.header->consistent = 0;   // the change was cut short
                changed_ = true;
            } else {
                t_.header->consistent = 1;
            }
            if (changed_) {
                step(TableLockStep::stamp);
                stamp_area(t_.subarea->area);
            }
        }
        held_ = false;
        area_unlock(*t_.subarea->area);
    }
    // A structured fault unwound past the operation itself: the same as a
    // modification cut short.
    void fault_unwind() noexcept {
        finished_ = false;
        leave();
    }
    // A structured fault unwound past the repair or the final writes: the
    // area lock is released without touching the view again (a table left
    // inconsistent is repaired by the next operation).
    void abandon() noexcept {
        if (!held_) return;
        held_ = false;
        area_unlock(*t_.subarea->area);
    }
    // A modification begins: consistent 0 and a stamp.
    void begin_change() noexcept {
        t_.header->consistent = 0;
        stamp_area(t_.subarea->area);
    }
    // The operation ended normally; changed asks for a stamp at unlock.
    void finish(bool changed) noexcept {
        finished_ = true;
        changed_ = changed;
    }

private:
    phash_t &t_;
    OpKind kind_;
    bool held_ = false;
    bool finished_ = false;
    bool changed_ = false;
};

// The guarded body of a table operation on a held lock: the repair, the
// operation (which ends with lock.finish), the final writes and the
// release, all under fault guards.
template <typename Body>
void run_locked(TableLock &lock, Body &&body) {
    fault_guarded(
        [&] {
            lock.repair();
            fault_guarded([&] { body(); }, [&] { lock.fault_unwind(); });
            lock.leave();
        },
        [&] { lock.abandon(); });
}

void begin_change_cb(void *ctx) { static_cast<TableLock *>(ctx)->begin_change(); }

// The handle's area is still attached with the view the handle was bound
// in, and both magics hold.
bool recognised(const phash_t *t) noexcept {
    return t && t->subarea && area_header(t->subarea->area) &&
           t->subarea->area->generation.load(std::memory_order_relaxed) == t->generation &&
           table_recognised(t->header);
}

} // namespace

void set_table_lock_hook(void (*hook)(TableLockStep)) noexcept { g_step_hook.store(hook); }

shmem_area_t *table_area(bool global) {
    AreaOnce &once = global ? g_global_once : g_private_once;
    if (once.state.load(std::memory_order_acquire) == 0) {
        DWORD me = vz::this_thread_token();
        if (once.thread.load(std::memory_order_acquire) == me) return nullptr;   // re-entered
        ::AcquireSRWLockExclusive(&once.lock);
        if (once.state.load(std::memory_order_acquire) == 0) {
            once.thread.store(me, std::memory_order_release);
            shmem_area_t *a = nullptr;
            int ok = 0;
            // A fault in the view during the attach leaves the attempt
            // untried (a later call attaches again) and the guard free.
            fault_guarded(
                [&] {
                    try {
                        ok = shmem_create_area(0, global ? 1 : 0, &a);
                    } catch (...) {
                        ok = 0;
                    }
                },
                [&] {
                    once.thread.store(0, std::memory_order_release);
                    ::ReleaseSRWLockExclusive(&once.lock);
                });
            once.area.store(ok ? a : nullptr, std::memory_order_release);
            once.state.store(ok ? 1 : 2, std::memory_order_release);
            once.thread.store(0, std::memory_order_release);
        }
        ::ReleaseSRWLockExclusive(&once.lock);
    }
    return once.area.load(std::memory_order_acquire);
}

void forget_table_areas() noexcept {
    for (AreaOnce *o : {&g_global_once, &g_private_once}) {
        ::AcquireSRWLockExclusive(&o->lock);
        o->area.store(nullptr);
        o->state.store(0);
        ::ReleaseSRWLockExclusive(&o->lock);
    }
}

} // namespace vz

using vz::OpKind;
using vz::TableLock;

extern "C" int phash_create(const GUID *uuid, UINT capacity, UINT key_size, UINT data_size,
                            phash_hash_fn hash_fn, phash_keycmp_fn keycmp_fn, const char *name,
                            UINT flags, phash_t **table_out) {
    if (table_out) *table_out = nullptr;
    if (!table_out || !uuid || !hash_fn || !keycmp_fn || capacity == 0 || capacity > 0x7FFFFFFFu)
        return 0;
    try {
        shmem_area_t *area = vz::table_area((flags & PHASH_GLOBAL) != 0);
        if (!area) return 0;
        uint32_t nb = vz::choose_buckets(capacity);
        uint32_t stride = vz::slot_stride(key_size, data_size);
        uint64_t bytes = vz::table_bytes(nb, capacity, stride);
        if (stride == 0 || bytes > 0xFFFFFFF8u) return 0;

        auto *t = static_cast<phash_t *>(std::calloc(1, sizeof(phash_t)));
        if (!t) return 0;
        shmem_subarea_t *sub = nullptr;
        if (!shmem_create_subarea(area, static_cast<DWORD>(bytes), uuid, &sub)) {
            std::free(t);
            return 0;
        }
        void *base = shmem_get_subarea_addr(sub);
        DWORD size = shmem_get_subarea_size(sub);
        t->header = static_cast<vz::PhashHeader *>(base);
        t->subarea = sub;
        t->read_only = shmem_is_area_readonly(area);
        t->generation = area->generation.load(std::memory_order_relaxed);
        t->keycmp_fn = keycmp_fn;
        t->hash_fn = hash_fn;

        bool ok = false;
        {
            vz::AreaLockGuard lock(*area);
            if (lock.held() && base) {
                vz::fault_guarded(
                    [&] {
                        if (t->header->num_buckets == 0 && !t->read_only &&
                            vz::setup_table(base, size, capacity, key_size, data_size, name,
                                            flags))
                            vz::stamp_area(area);
                        ok = vz::bind_table(base, size, &t->view);
                    },
                    [&] {
                        lock.release();
                        std::free(sub);
                        std::free(t);
                    });
            }
        }
        if (!ok) {
            std::free(sub);
            std::free(t);
            return 0;
        }
        t->buckets = t->view.buckets;
        t->slots = t->view.slots;
        *table_out = t;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int phash_close(phash_t *table) {
    if (!table) return 0;
    // The sub-area handle goes with the table handle even when its area has
    // been detached meanwhile.
    std::free(table->subarea);
    std::free(table);
    return 1;
}

extern "C" int phash_lookup(phash_t *table, const void *key, void *data_out, UINT *size_inout) {
    if (!vz::recognised(table) || !key || !size_inout) return 0;
    try {
        TableLock lock(*table, OpKind::read);
        if (!lock.held()) return 0;
        int result = 0;
        vz::run_locked(lock, [&] {
            const vz::TableView &v = table->view;
            bool writable = !table->read_only;
            if (writable) ++v.hdr->lookups;
            int32_t s =
                vz::find_slot(v, table->hash_fn, table->keycmp_fn, key, nullptr, nullptr);
            if (s >= 0) {
                if (writable) ++v.hdr->hits;
                UINT want = *size_inout;
                UINT n = want < v.data_size ? want : v.data_size;
                if (data_out && n) std::memcpy(data_out, v.data(static_cast<uint32_t>(s)), n);
                result = want >= v.data_size ? 1 : 0;
                *size_inout = v.data_size;
            }
            lock.finish(false);
        });
        return result;
    } catch (...) {
        return 0;
    }
}

extern "C" int phash_enter(phash_t *table, const void *key, const void *data, UINT data_len) {
    if (!vz::recognised(table) || !key || table->read_only) return 0;
    if (data_len > table->view.data_size || (data_len && !data)) return 0;
    try {
        TableLock lock(*table, OpKind::modify);
        if (!lock.held()) return 0;
        vz::EnterResult r = vz::EnterResult::full;
        vz::run_locked(lock, [&] {
            lock.begin_change();
            r = vz::enter_key(table->view, table->hash_fn, table->keycmp_fn, key, data, data_len);
            lock.finish(true);
        });
        return r == vz::EnterResult::full ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int phash_delete(phash_t *table, const void *key) {
    if (!vz::recognised(table) || !key || table->read_only) return 0;
    try {
        TableLock lock(*table, OpKind::modify);
        if (!lock.held()) return 0;
        bool removed = false;
        vz::run_locked(lock, [&] {
            removed = vz::delete_key(table->view, table->hash_fn, table->keycmp_fn, key,
                                     vz::begin_change_cb, &lock);
            lock.finish(removed);   // a removal is stamped once complete
        });
        return removed ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" int phash_next(phash_t *table, phash_cursor_t *cursor, void *key_out, UINT key_len,
                          void *data_out, UINT data_len) {
    if (!vz::recognised(table) || !cursor) return 0;
    if (!*cursor) {
        *cursor = static_cast<UINT *>(std::malloc(sizeof(UINT)));
        if (!*cursor) return 0;
        **cursor = 0;
    }
    const vz::TableView &v = table->view;
    auto end_scan = [cursor]() {
        std::free(*cursor);
        *cursor = nullptr;
    };
    if (**cursor >= v.capacity) {
        end_scan();
        return 0;
    }
    try {
        TableLock lock(*table, OpKind::read);
        if (!lock.held()) {
            end_scan();
            return 0;
        }
        uint32_t pos = v.capacity;
        vz::run_locked(lock, [&] {
            pos = vz::next_live_slot(v, **cursor);
            lock.finish(false);
            if (pos >= v.capacity) return;
            UINT kn = key_len < v.key_size ? key_len : v.key_size;
            UINT dn = data_len < v.data_size ? data_len : v.data_size;
            if (key_out && kn) std::memcpy(key_out, v.key(pos), kn);
            if (data_out && dn) std::memcpy(data_out, v.data(pos), dn);
        });
        if (pos >= v.capacity) {
            end_scan();
            return 0;
        }
        **cursor = pos + 1;
        return 1;
    } catch (...) {
        end_scan();
        return 0;
    }
}

extern "C" void phash_term_scan(phash_cursor_t *cursor) {
    if (cursor && *cursor) {
        std::free(*cursor);
        *cursor = nullptr;
    }
}

extern "C" int phash_lock(phash_t *table) {
    if (!vz::recognised(table) || table->read_only) return 0;
    return shmem_lock_mutex(table->subarea);
}

extern "C" int phash_unlock(phash_t *table) {
    if (!vz::recognised(table) || table->read_only) return 0;
    return shmem_unlock_mutex(table->subarea);
}
