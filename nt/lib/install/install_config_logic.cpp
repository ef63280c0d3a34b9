// Packing and unpacking of InstallConfiguration (pure logic). The number has
// two forms told apart by bit 0; argument and output numbers are the
// setter's (1 to 14).
#include "install/install.h"

namespace vz {
namespace {

constexpr DWORD kForm2 = 0x001;
constexpr DWORD kBit1 = 0x002, kBit2 = 0x004, kBit4 = 0x010, kBit5 = 0x020, kBit6 = 0x040,
                kBit7 = 0x080, kBit8 = 0x100, kBit10 = 0x400, kBit11 = 0x800;

inline bool on(const InstallFlags &f, int n) noexcept { return f.arg[n - 1] != 0; }

} // namespace

DWORD pack_install_config(const InstallFlags &f) noexcept {
    DWORD v = 0;
    if (on(f, 1)) {   // the first form: bit 0 clear
        if (on(f, 2)) v |= kBit1;
        if (on(f, 2) && on(f, 3)) v |= kBit2;
        if (on(f, 5)) v |= kBit5;
        if (on(f, 4)) v |= kBit10;
    } else {          // the second form
        v |= kForm2;
        if (on(f, 6)) v |= kBit1;
        if (on(f, 6) && on(f, 7)) v |= kBit2;
        if (on(f, 11)) v |= kBit4;
        if (on(f, 9)) v |= kBit5;
        if (on(f, 10)) v |= kBit6;
        if (on(f, 8)) v |= kBit10;
        if (on(f, 14)) v |= kBit11;
    }
    if (on(f, 12)) v |= kBit7;
    if (on(f, 13)) v |= kBit8;
    return v;
}

InstallOutputs unpack_install_config(DWORD c, bool full, bool brief) noexcept {
    InstallOutputs o = {};
    auto put = [&o](int n, bool v) {
        o.value[n - 1] = v ? 1 : 0;
        o.stored[n - 1] = true;
    };
    if (full) {
        put(12, c & kBit7);
        put(13, c & kBit8);
    }
    if (!(c & kForm2)) {
        if (full) {
            put(1, true);
        } else if (brief) {
            put(2, c & kBit1);
            if (c & kBit1) put(3, c & kBit2);
            put(4, c & kBit10);
            put(5, c & kBit5);
        }
    } else if (full) {
        put(1, false);
        put(6, c & kBit1);
        if (c & kBit1) put(7, c & kBit2);
        put(8, c & kBit10);
        put(9, c & kBit5);
        put(10, c & kBit6);
        put(11, c & kBit4);
        put(14, c & kBit11);
    }
    return o;
}

} // namespace vz
