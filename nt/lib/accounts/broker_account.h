// Whether the broker service (row 0 of the service definition table) is
// running under a given account.
#pragma once

namespace vz {

// True when the broker service is running (state 4) and its configured
// account equals account exactly; false on any failure.
bool broker_runs_as(const char *account) noexcept;

} // namespace vz
