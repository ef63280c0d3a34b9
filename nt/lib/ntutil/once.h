// Publication of process-wide answers: a value is computed without a lock
// (the computation may run twice when threads race) and published whole
// with one atomic exchange; the first published value wins and stays, so
// every reader sees either nothing or the final answer, and a pointer once
// handed out stays valid for the life of the process.
#pragma once
#include <atomic>

namespace vz {

// Publishes p into slot unless another thread was first. Returns the
// published value; when it is not p, the caller releases p.
template <typename T>
T *publish_once(std::atomic<T *> &slot, T *p) noexcept {
    T *expected = nullptr;
    if (slot.compare_exchange_strong(expected, p, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return p;
    return expected;
}

// The same for small integer answers where 0 means "not yet decided".
template <typename T>
T publish_once(std::atomic<T> &slot, T v) noexcept {
    T expected = 0;
    if (slot.compare_exchange_strong(expected, v, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
        return v;
    return expected;
}

} // namespace vz
