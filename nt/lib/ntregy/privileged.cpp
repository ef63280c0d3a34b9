#include "ntregy/privileged.h"
#include "ntregy/params.h"
#include "shmem/hashfn.h"
#include <atomic>
#include <cstdio>

namespace vz {

namespace {
constexpr size_t kValueNameSize = 46;   // the value name stays below 46 characters
}

bool privilege_value_name(const char *stem, const char *computer, char *buf, size_t size) noexcept {
    if (!stem || !computer || !buf || size == 0) return false;
    int hash = static_cast<int>(str_hash(computer));
    int n = std::snprintf(buf, size, "%s_%d", stem, hash);
    return n > 0 && static_cast<size_t>(n) < size;
}

int decide_privilege_switch(const char *stem, int missing_default) noexcept {
    char computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD len = sizeof computer;
    if (!::GetComputerNameA(computer, &len)) return 0;
    char name[kValueNameSize];
    if (!privilege_value_name(stem, computer, name, sizeof name)) return 0;
    DWORD value = 0;
    LONG rc = ntregy_get_value(HKEY_LOCAL_MACHINE, ntregy_get_common_key(), name,
                               reinterpret_cast<BYTE *>(&value), sizeof value, nullptr);
    if (rc != ERROR_SUCCESS) return missing_default;
    return value != 0 ? 1 : 0;
}

namespace {

// -1 until decided; then the 0 or 1 result. Racing first calls may each
// decide, but only one result is published and every caller returns it.
int decided(std::atomic<int> &state, int param_index, int missing_default) noexcept {
    int v = state.load(std::memory_order_acquire);
    if (v >= 0) return v;
    int result = decide_privilege_switch(param_row(param_index)->name, missing_default);
    int expected = -1;
    if (state.compare_exchange_strong(expected, result, std::memory_order_acq_rel))
        return result;
    return expected;
}

std::atomic<int> g_admins_privileged{-1};
std::atomic<int> g_group_privileged{-1};

} // namespace
} // namespace vz

extern "C" int ntregy_admins_are_privileged(void) {
    return vz::decided(vz::g_admins_privileged, VZ_PARAM_ADMINS_ARE_PRIVILEGED, 0);
}

extern "C" int ntregy_zcgroup_is_privileged(void) {
    return vz::decided(vz::g_group_privileged, VZ_PARAM_ZC_GROUP_IS_PRIVILEGED, 1);
}
