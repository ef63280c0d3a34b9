// nt_init: the four identity-cache tables, created once per process under
// the library lock on NT-family platforms.
#include "ntutilx/identity.h"
#include <atomic>
#include "frame/lock.h"
#include "ntutilx/identity_internal.h"

namespace vz {
namespace {

std::atomic<bool> g_initialised{false};
std::atomic<void *> g_account_names{nullptr};   // global "Account name->Sid"
std::atomic<void *> g_sid_uid{nullptr};         // "Sid->Uid"
std::atomic<void *> g_group_map{nullptr};       // private "Domain group SID map"
std::atomic<void *> g_private_names{nullptr};   // private "Account name->Sid"

constexpr DWORD kAnyNt = 0x700;

} // namespace

void *identity_account_name_table() noexcept { return g_account_names.load(std::memory_order_acquire); }
void *identity_domain_group_map() noexcept { return g_group_map.load(std::memory_order_acquire); }

void identity_reset_for_tests() noexcept {
    reset_domain_info_caches();
    reset_trusted_domain_cache();
    reset_tpo_caches();
    reset_mapping_caches();
    reset_product_group_caches();
    reset_account_name_caches();
    reset_settings_caches();
}

} // namespace vz

extern "C" void nt_init(void) {
    using namespace vz;
    if (g_initialised.load(std::memory_order_acquire)) return;
    try {
        LibraryLock lock;
        if (g_initialised.load(std::memory_order_acquire)) return;
        if (nt_osinfo() & kAnyNt) {
            // Creation takes the areas' locks while the library lock is held
            // (the permitted order). A table that cannot be created is simply
            // missing for this process.
            g_account_names.store(open_table(kGlobalAccountNameTable), std::memory_order_release);
            g_sid_uid.store(open_table(kSidUidTable), std::memory_order_release);
            g_group_map.store(open_table(kDomainGroupMapTable), std::memory_order_release);
            g_private_names.store(open_table(kPrivateAccountNameTable), std::memory_order_release);
        }
        g_initialised.store(true, std::memory_order_release);
    } catch (...) {
    }
}
