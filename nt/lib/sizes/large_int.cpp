// The large-integer helpers of the installer's scripting side, which has
// 32-bit integers only (pure arithmetic on the two halves).
#include "varuzav.h"
#include "sizes/sizes.h"

namespace vz {

bool lrge_fits32(DWORD low, LONG high, LONG *out) noexcept {
    bool fits = (high == 0 && low < 0x80000000u) || (high == -1 && low >= 0x80000000u);
    if (fits && out) *out = static_cast<LONG>(low);
    return fits;
}

size_t format_decimal(long long v, char *out) noexcept {
    char digits[kDecimalBytes];
    size_t n = 0;
    // The magnitude as unsigned, so the most negative value needs no negation.
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    size_t len = 0;
    if (v < 0) out[len++] = '-';
    while (n) out[len++] = digits[--n];
    out[len] = 0;
    return len;
}

} // namespace vz

extern "C" void varuzav_32to64signed(LONG value, DWORD *low, LONG *high) {
    DWORD l;
    LONG h;
    vz::lrge_split(value, &l, &h);
    if (low) *low = l;
    if (high) *high = h;
}

extern "C" int varuzav_64to32signed(DWORD low, LONG high, LONG *value) {
    return vz::lrge_fits32(low, high, value) ? 1 : 0;
}

extern "C" int varuzav_lrgelessthanzero(DWORD low, LONG high) {
    return vz::lrge_join(low, high) < 0 ? 1 : 0;
}

extern "C" int varuzav_lrgelessthan(DWORD a_low, LONG a_high, DWORD b_low, LONG b_high) {
    return vz::lrge_join(a_low, a_high) < vz::lrge_join(b_low, b_high) ? 1 : 0;
}

extern "C" int varuzav_addtolrge(LONG value, DWORD *low, LONG *high) {
    if (!low || !high) return 0;
    vz::lrge_split(vz::lrge_add(vz::lrge_join(*low, *high), value), low, high);
    return 1;
}

extern "C" int varuzav_lrgetolrge(DWORD *low, LONG *high, DWORD b_low, LONG b_high) {
    if (!low || !high) return 0;
    vz::lrge_split(vz::lrge_add(vz::lrge_join(*low, *high), vz::lrge_join(b_low, b_high)), low,
                   high);
    return 1;
}

extern "C" int varuzav_lrgefromlrge(DWORD *low, LONG *high, DWORD b_low, LONG b_high) {
    if (!low || !high) return 0;
    vz::lrge_split(vz::lrge_sub(vz::lrge_join(*low, *high), vz::lrge_join(b_low, b_high)), low,
                   high);
    return 1;
}

extern "C" int varuzav_lrgetostr(DWORD low, LONG high, char *buffer) {
    if (!buffer) return 0;
    vz::format_decimal(vz::lrge_join(low, high), buffer);
    return 1;
}
