#include "dialogs/copy_progress.h"
#include <climits>

namespace vz {

int copy_percent(uint32_t copied, uint32_t total) noexcept {
    if (total == 0) return 0;
    double p = static_cast<double>(copied) * 100.0 / static_cast<double>(total);
    if (p >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(p);
}

int CopyProgress::advance(uint64_t transferred) noexcept {
    // A count below the remembered one (a restarted copy) adds nothing.
    if (transferred > counted_current) {
        copied += static_cast<uint32_t>(transferred - counted_current);
        counted_current = transferred;
    }
    return copy_percent(copied, total);
}

} // namespace vz
