// The version comparison of the recorded installation (pure logic).
#include "install/install.h"
#include <cstring>

namespace vz {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The decimal integer at the start of a component (up to its first
// non-digit), saturated instead of overflowing.
unsigned long long leading_number(const char *p) noexcept {
    unsigned long long v = 0;
    for (; is_digit(*p); ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        if (v > (~0ULL - d) / 10) return ~0ULL;
        v = v * 10 + d;
    }
    return v;
}

// The start of the next component, or null when this was the last.
const char *next_component(const char *p) noexcept {
    const char *dot = std::strchr(p, '.');
    return dot ? dot + 1 : nullptr;
}

} // namespace

int compare_version_texts(const char *recorded, const char *ours) noexcept {
    const char *r = recorded, *l = ours;
    if (!r || !*r) return 1;
    if (!l) l = "";
    for (;;) {
        if (!is_digit(*r)) return 1;
        unsigned long long rv = leading_number(r), lv = leading_number(l);
        if (lv > rv) return 1;
        if (lv < rv) return -1;
        r = next_component(r);
        l = next_component(l);
        if (!r && !l) return 0;
        if (!r) return 1;                      // ours has a further component
        if (!l) return is_digit(*r) ? -1 : 1;  // the recorded one has
    }
}

int version_before_boundary(const char *recorded) noexcept {
    if (!recorded) return 1;
    return std::strcmp(recorded, kOldGenerationBoundary) < 0 ? 1 : 0;
}

} // namespace vz
