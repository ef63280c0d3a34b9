// Registry key paths: components separated by backslashes, leading
// backslashes ignored. In a multi-byte code page a trail byte equal to a
// backslash does not split. Pure logic: the lead-byte test is passed in.
#pragma once
#include <string>
#include <vector>

namespace vz {

// True when the byte starts a two-byte character in the active code page.
using LeadByteTest = bool (*)(unsigned char);

// The lead-byte test of the active ANSI code page (null when the code page
// has single-byte characters only).
LeadByteTest active_lead_byte_test();

// Skips the leading backslashes of a path.
const char *skip_leading_backslashes(const char *path) noexcept;

// True when the first component of the path (leading backslashes skipped)
// is "Software", in any letter case.
bool leads_into_software(const char *path) noexcept;

// Non-empty components of a path, in order.
std::vector<std::string> split_key_path(const char *path, LeadByteTest lead = nullptr);

// Position of the last backslash that is a real separator, or npos.
size_t last_separator(const std::string &path, LeadByteTest lead = nullptr);

// The last character of text (two-byte characters taken whole) is a
// backslash (or, with also_slash, a slash). False for an empty text.
bool ends_with_separator(const char *text, LeadByteTest lead, bool also_slash) noexcept;
// The text holds a space outside two-byte characters.
bool has_space(const char *text, LeadByteTest lead) noexcept;

} // namespace vz
