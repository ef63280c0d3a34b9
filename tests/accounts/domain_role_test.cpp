// The controller tests, on this machine and with a simulated server type.
#include "vztest.h"
#include "varuzav.h"
#include "accounts/accounts.h"
#include "ntutilx/directory_api.h"
#include <lm.h>
#include <cstdlib>

namespace {

// ---- controllers ---------------------------------------------------------------

TEST(DomainRole, ControllerTestsOnThisMachineAndSimulated) {
    // The machine under test is in no domain.
    EXPECT_EQ(varuzav_is_dc(), 0);
    EXPECT_EQ(varuzav_is_bdc(), 0);

    BYTE a[SECURITY_MAX_SID_SIZE], b[SECURITY_MAX_SID_SIZE];
    DWORD na = sizeof a, nb = sizeof b;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinDomainSid, nullptr, a, &na));
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, b, &nb));
    EXPECT_EQ(vz::same_domain_sid(a, a), 1);
    EXPECT_EQ(vz::same_domain_sid(a, b), 0);
    // A null SID on either side gives 0 rather than being read.
    EXPECT_EQ(vz::same_domain_sid(nullptr, a), 0);
    EXPECT_EQ(vz::same_domain_sid(a, nullptr), 0);
}

DWORD g_server_type = 0;
DWORD g_server_rc = 0;
// Stands in for the server query and checks that it asks about this machine at level 101. An
// injected error leaves the output null; otherwise the zeroed record carries just the type.
DWORD sim_server_info(const wchar_t *server, DWORD level, BYTE **out) {
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(level, 101u);
    *out = nullptr;
    if (g_server_rc) return g_server_rc;
    SERVER_INFO_101 *info = static_cast<SERVER_INFO_101 *>(std::calloc(1, sizeof(SERVER_INFO_101)));
    info->sv101_type = g_server_type;
    *out = reinterpret_cast<BYTE *>(info);
    return 0;
}
DWORD sim_free(void *p) {
    std::free(p);
    return 0;
}

TEST(DomainRole, BackupControllerIsBitFourOfTheServerType) {
    vz::DirectoryApi api = vz::real_directory_api();
    api.net_server_get_info = sim_server_info;
    // Replaced together with the query: the record comes from calloc, so it must be released with
    // free.
    api.free_net = sim_free;
    vz::set_directory_api(&api);
    // The primary controller bit alone is not a backup controller. In the last row the type has
    // every bit set, but the query fails, so the answer must be 0.
    struct { DWORD type, rc; int want; } cases[] = {
        {SV_TYPE_WORKSTATION | SV_TYPE_SERVER, 0, 0},
        {SV_TYPE_SERVER | SV_TYPE_DOMAIN_BAKCTRL, 0, 1},
        {SV_TYPE_DOMAIN_CTRL, 0, 0},
        {0xFFFFFFFF, ERROR_ACCESS_DENIED, 0},
    };
    for (const auto &c : cases) {
        g_server_type = c.type;
        g_server_rc = c.rc;
        EXPECT_EQ(varuzav_is_bdc(), c.want) << std::hex << c.type;
    }
    // Ends the simulation before api leaves scope; otherwise later tests in this process would
    // still meet the simulated server type.
    vz::set_directory_api(nullptr);
}

} // namespace
