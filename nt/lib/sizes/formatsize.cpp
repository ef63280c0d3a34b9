// The size text shown to the user: bytes, KB, MB, GB or TB, each unit 1024
// of the one below, rounded down (pure logic).
#include "varuzav.h"
#include "sizes/sizes.h"
#include <cstring>

namespace vz {

void format_size(long long v, char *out) noexcept {
    static const char *const kUnits[] = {" B ", " KB", " MB", " GB", " TB"};
    int unit = 0;
    // Only values of at least 1024 are divided, so the division rounds down.
    while (unit < 4 && v >= 1024) {
        v /= 1024;
        ++unit;
    }
    size_t n = format_decimal(v, out);
    std::memcpy(out + n, kUnits[unit], 4);
}

} // namespace vz

extern "C" int varuzav_formatsize(DWORD low, LONG high, char *buffer) {
    if (!buffer) return 0;
    vz::format_size(vz::lrge_join(low, high), buffer);
    return 1;
}
