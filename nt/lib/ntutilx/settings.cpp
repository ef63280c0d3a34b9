// The settings of the identity unit, read through the named parameter table.
#include "ntutilx/identity_internal.h"
#include <atomic>
#include <cstring>
#include <string>
#include "ntregy/params.h"
#include "ntutil/once.h"
#include "ntutilx/identity_logic.h"

namespace vz {
namespace {
std::atomic<unsigned> g_shift{0};    // 0 undecided, else shift + 1
} // namespace

bool identity_read_dword(int index, DWORD *value) noexcept {
    DWORD v = 0;
    if (!read_param_dword(index, &v)) return false;
    if (value) *value = v;
    return true;
}

bool identity_read_string(int index, char *buf, size_t buf_size) noexcept {
    if (!buf || buf_size == 0) return false;
    try {
        std::string text;
        if (!read_param_string(index, &text)) return false;
        // A value that does not fit the setting's buffer is not read.
        if (text.size() >= buf_size) return false;
        std::memcpy(buf, text.c_str(), text.size() + 1);
        return true;
    } catch (...) {
        return false;
    }
}

unsigned tpo_shift() noexcept {
    unsigned v = g_shift.load(std::memory_order_acquire);
    if (!v) {
        DWORD large = 0;
        bool ok = identity_read_dword(kParamLargeRIDs, &large);
        v = publish_once(g_shift, tpo_shift_for(ok, large) + 1);
    }
    return v - 1;
}

void reset_settings_caches() noexcept { g_shift.store(0); }

} // namespace vz
