// The well-known SID entries that come from the identity caches: the product
// group (1), the local Administrator account (12), Domain Admins (13), the
// account domain (15) and the primary domain (17).
#pragma once
#include <windows.h>

namespace vz {

// The SID of one of those entries, kept by the identity unit for the life of
// the process; null when it is not available (or for any other index). The
// well-known SID table keeps the first SID it gets for an entry and asks
// again on later requests while the answer is null. For the
// product group (1) the table has already ruled out the entry-level edition
// (InstallConfiguration readable, bit 9 clear): the answer is the group's SID.
PSID identity_well_known_sid(int index) noexcept;

} // namespace vz
