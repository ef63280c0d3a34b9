// The copy's progress accounting: bytes of the current file as the system
// reports them, the running total (32-bit, wrapping as the installer's total
// does) and the percent handed to the progress callback. Pure logic.
#pragma once
#include <cstdint>

namespace vz {

// copied * 100 / total in floating point, truncated. A total of 0 gives 0
// (no division); a percent beyond the int range is held at its top. Values
// over 100 (a total below the real size) are kept.
int copy_percent(uint32_t copied, uint32_t total) noexcept;

struct CopyProgress {
    uint32_t total = 0;
    uint32_t copied = 0;            // bytes copied so far, wraps at 2^32
    uint64_t counted_current = 0;   // bytes of the current file already counted

    void start_file() noexcept { counted_current = 0; }
    // The system's count of the current file's bytes so far: the difference
    // is added; the percent after it.
    int advance(uint64_t transferred) noexcept;
};

} // namespace vz
