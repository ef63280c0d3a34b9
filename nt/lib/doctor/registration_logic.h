// Version comparison of doctor registrations. Pure logic.
#pragma once
#include <string>

namespace vz {

// The version part of a ProgID: the text after its first 8 characters
// (the length of "ZCDoctor"); empty for a shorter one.
std::string zcdoc_progid_version(const std::string &progid);

// True when the registered version R is newer than the new version N, so
// that an update must not overwrite it. Numbers compare as decimal integers
// part by part; an equal version counts as older (it is registered again).
bool zcdoc_registered_is_newer(const char *registered, const char *new_version);

} // namespace vz
