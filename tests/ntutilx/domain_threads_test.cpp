// Many threads resolving different domains at once. The first use of each
// process cache (the account and primary domain SIDs, the caller's own
// domain name) races lookups of other domains on other threads; whatever a
// cache publishes stays for the life of the process. The caches are
// forgotten again and again (the offset tables stay filled), and every
// answer and every published value is checked against its own domain.
#include "identity_fixture.h"
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "ntutil/security.h"
#include "ntutilx/identity.h"
#include "ntutilx/identity_internal.h"
#include "varuzav.h"
#include "w32/text.h"

namespace {

using idt::IdentityTest;

// The first wrong answer seen (any thread), and how many there were.
class Verdicts {
public:
    void check(bool ok, const std::string &what) {
        if (ok) return;
        std::lock_guard<std::mutex> hold(lock_);
        if (wrong_.fetch_add(1) == 0) first_ = what;
    }
    int wrong() const { return wrong_.load(); }
    const std::string &first() const { return first_; }

private:
    std::mutex lock_;
    std::atomic<int> wrong_{0};
    std::string first_;
};

std::string text_or_none(PSID sid) { return sid ? sim::text(sid) : "(none)"; }

TEST_F(IdentityTest, ManyThreadsResolvingDifferentDomainsPublishOnlyTheirOwnAnswers) {
    // The tables filled once, from the simulated directory; the threads
    // only read them.
    ASSERT_EQ(ntx_get_trusted_posix_offset(sim::ptr(trust1), nullptr), 0x200000u);
    ASSERT_TRUE(idt::tables_filled());
    const std::string host_name = vz::to_narrow(host.c_str(), host.size());
    const std::string want_account = sim::text(account), want_primary = sim::text(primary);

    struct ByOffset {
        DWORD offset;
        std::string sid;
        const char *name;
    } by_offset[] = {
        {0x200000, sim::text(trust1), "TRUST1"},
        {0x300000, sim::text(trust3), "TRUST3"},
        {0xFFFF, "S-1-0-0", "Invalid"},
        {0x100000, want_primary, "SIMDOM"},
        {0x30000, want_account, host_name.c_str()},
    };
    struct BySid {
        sim::Sid sid;
        DWORD offset;
        const char *name;
    } by_sid[] = {
        {trust1, 0x200000, "TRUST1"},
        {trust3, 0x300000, "TRUST3"},
        {trust2, 0xFFFF, "TRUST2"},
        {sim::nt_sid({32}), 0x20000, "BUILTIN"},
        {account, 0x30000, host_name.c_str()},
    };
    auto check_lookups = [&](Verdicts &v, int t) {
        for (const ByOffset &c : by_offset) {
            const char *name = nullptr;
            PSID sid = ntx_trusted_posix_offset_to_domain_sid(c.offset, &name);
            // Read once: what is checked is what is reported.
            std::string got_sid = text_or_none(sid), got_name = name ? name : "(none)";
            v.check(got_sid == c.sid && got_name == c.name,
                    "thread " + std::to_string(t) + ": offset " + std::to_string(c.offset) +
                        " gave " + got_sid + " " + got_name);
        }
        for (const BySid &c : by_sid) {
            const char *name = nullptr;
            DWORD offset = ntx_get_trusted_posix_offset(sim::ptr(c.sid), &name);
            std::string got_name = name ? name : "(none)";
            v.check(offset == c.offset && got_name == c.name,
                    "thread " + std::to_string(t) + ": " + sim::text(c.sid) + " gave " +
                        std::to_string(offset) + " " + got_name);
        }
    };
    // The published values and the answers built on them.
    auto check_published = [&](Verdicts &v, const std::string &who) {
        std::string account_sid = text_or_none(nt_account_domain_sid());
        v.check(account_sid == want_account, who + ": account domain " + account_sid);
        std::string primary_sid = text_or_none(nt_primary_domain_sid());
        v.check(primary_sid == want_primary, who + ": primary domain " + primary_sid);
        std::string entry = text_or_none(nt_well_known_sid(NT_WKS_ACCOUNT_DOMAIN));
        v.check(entry == want_account, who + ": well-known account domain " + entry);
        std::string own = vz::nt_own_domain_name();
        v.check(own == host_name, who + ": own domain " + own);
        char qualified[128];
        vz::nt_qualify_with_own_domain(qualified, sizeof qualified, "svc");
        v.check(qualified == host_name + "\\svc", who + ": qualified " + qualified);
    };

    constexpr int kFirstUsers = 6;   // threads making the caches' first use, over and over
    constexpr int kLookers = 6;      // threads resolving other domains meanwhile
    constexpr int kFirstUses = 1000; // per first user
    Verdicts verdicts;
    std::atomic<int> ready{0}, first_users_done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kFirstUsers + kLookers; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kFirstUsers + kLookers) std::this_thread::yield();
            if (t < kFirstUsers) {
                for (int i = 0; i < kFirstUses && !verdicts.wrong(); ++i) {
                    // The domain and own-name caches forgotten (published
                    // values stay valid), so the next use is a first use
                    // again; each first user starts with a different one.
                    vz::reset_domain_info_caches();
                    vz::reset_account_name_caches();
                    switch (t % 3) {
                    case 0: nt_account_domain_sid(); break;
                    case 1: nt_primary_domain_sid(); break;
                    case 2: vz::nt_own_domain_name(); break;
                    }
                    check_published(verdicts, "thread " + std::to_string(t) + " use " +
                                                  std::to_string(i));
                }
                ++first_users_done;
            } else {
                do check_lookups(verdicts, t);
                while (first_users_done.load() < kFirstUsers);
            }
        });
    }
    for (std::thread &th : threads) th.join();
    check_published(verdicts, "afterwards");
    EXPECT_EQ(verdicts.wrong(), 0) << "first: " << verdicts.first();
}

} // namespace
