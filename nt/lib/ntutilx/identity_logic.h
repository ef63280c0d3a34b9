// The identity unit's pure logic: the offset-table records and offset
// scaling, the domain-mapping keyword and comment parsing, and the name
// qualification rules. No platform calls beyond the keyword's code-page
// conversion.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vz {

// ---- offset tables ----------------------------------------------------------

constexpr std::uint32_t kTpoInvalid = 0xFFFFu;
constexpr std::uint32_t kTpoBuiltin = 0x20000u;
constexpr std::uint32_t kTpoAccount = 0x30000u;
constexpr std::uint32_t kTpoPrimary = 0x100000u;
constexpr size_t kTpoNameBytes = 68;     // domain name field, NUL-terminated
constexpr size_t kTpoNameStored = 65;    // at most this many bytes are converted
constexpr size_t kSidBytes = 68;
constexpr size_t kAccountNameBytes = 322;
constexpr const char *kTpoSentinelName = "Invalid";

// "Sid->Tpo" data: the domain's name then its unscaled offset.
#pragma pack(push, 4)
struct TpoRecord {
    char name[kTpoNameBytes];
    std::uint32_t offset;
};
// "Tpo->Sid" data: the domain's name then its SID.
struct TpoSidRecord {
    char name[kTpoNameBytes];
    BYTE sid[kSidBytes];
};
#pragma pack(pop)
static_assert(sizeof(TpoRecord) == 72, "Sid->Tpo record layout");
static_assert(sizeof(TpoSidRecord) == 136, "Tpo->Sid record layout");

// tpo_shift from the LargeRIDs value: 4 when it was read and is nonzero.
inline unsigned tpo_shift_for(bool read_ok, DWORD large_rids) noexcept {
    return (read_ok && large_rids != 0) ? 4u : 0u;
}
inline std::uint32_t scale_offset(std::uint32_t offset, unsigned shift) noexcept {
    return offset << shift;
}
inline std::uint32_t unscale_offset(std::uint32_t offset, unsigned shift) noexcept {
    return offset >> shift;
}

// Stores a domain name in a record's name field: cut to kTpoNameStored - 1
// characters so that the field always ends in a NUL.
void store_tpo_name(char (&field)[kTpoNameBytes], const char *name) noexcept;

// ---- domain group mapping -----------------------------------------------------

constexpr const char *kDefaultMappingKeyword = "ZelcorGroup";
constexpr size_t kMappingKeywordMax = 100;

// The keyword as searched: at most 100 characters of the configured keyword
// (the default when none is configured) followed by "(".
std::wstring mapping_search_keyword(const char *configured);

// Searches a group comment, ignoring case, for the search keyword at positions
// 0 up to (comment length - keyword length - 2). Only the first occurrence is
// examined: when a ")" follows it, *name_out receives the text between and the
// result is true; a missing ")" (or no occurrence) gives false.
bool parse_mapping_comment(const wchar_t *comment, const std::wstring &keyword,
                           std::wstring *name_out);

// ---- names -----------------------------------------------------------------------

// The text after the first backslash of name, or all of it.
const char *bare_account_name(const char *name) noexcept;

// "%s\%s" of domain and name into buf (buf_size bytes); false (buf holding
// the cut text) when it does not fit.
bool format_qualified(char *buf, size_t buf_size, const char *domain, const char *name) noexcept;

// The product group name rule for ".\": when name begins with ".\" and the
// account domain's name is known (not empty), the domain, "\" and the rest
// replace it in buf (cut to buf_size); otherwise name is copied.
void expand_dot_prefix(char *buf, size_t buf_size, const char *name,
                       const char *account_domain) noexcept;

// Case-insensitive ASCII comparison of two narrow texts.
bool equal_ignore_case(const char *a, const char *b) noexcept;

} // namespace vz
