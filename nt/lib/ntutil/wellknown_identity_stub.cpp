// Default for builds without the identity caches: no identity entries.
#include "ntutil/wellknown_identity.h"

namespace vz {

PSID identity_well_known_sid(int index) noexcept {
    (void)index;
    return nullptr;
}

} // namespace vz
