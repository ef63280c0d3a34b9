// Loading of the late-bound system DLLs (see late_imports.h).
#include "w32/late_imports.h"
#include "w32/system_library.h"

namespace vz {

HMODULE late_module(std::atomic<HMODULE> &slot, const wchar_t *name) noexcept {
    HMODULE h = slot.load(std::memory_order_acquire);
    if (h) return h;
    h = load_system_library(name);
    if (!h) return nullptr;
    HMODULE expected = nullptr;
    if (!slot.compare_exchange_strong(expected, h, std::memory_order_acq_rel)) {
        // Another thread published it first: keep one reference only.
        ::FreeLibrary(h);
        return expected;
    }
    return h;
}

} // namespace vz
