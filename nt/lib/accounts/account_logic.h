// Pure logic of the account and group operations: name forms, the batch
// sizes of a local group's member list and the bounds of the caller's
// buffers. No platform calls.
#pragma once
#include <windows.h>
#include <cstddef>

namespace vz {

// Fixed sizes of the account operations.
constexpr size_t kQualifiedNameBytes = 1025;    // DOMAIN\name
constexpr size_t kAccountDomainBytes = 1025;    // the account domain's name
constexpr size_t kComputerNameChars = 65;
constexpr size_t kLookupSidBytes = 68;
constexpr size_t kLookupDomainChars = 65;
constexpr size_t kUncAnswerBytes = 1289;        // WNetGetUniversalName's answer
constexpr size_t kCallerPathBytes = 260;        // callers' path buffers
constexpr size_t kDomainNameBytes = 128;        // a name of varuzav_enum_domains

// Result codes of this family.
constexpr DWORD kNoWorkingBuffer = 2501;        // a working buffer could not be allocated

// "PREFIX\name" into out (size bytes): 0, or ERROR_BUFFER_OVERFLOW (out
// empty) when it does not fit. A null prefix gives the bare name (the
// account domain's name could not be had); an empty one still its backslash.
DWORD format_qualified_name(const char *prefix, const char *name, char *out,
                            size_t size) noexcept;

// The request sizes of NetLocalGroupGetMembers: base + 4 x count bytes, 1024
// and 8 at the start of every batch; a NERR_BufTooSmall answer with the
// total it reported raises count to the total when that is larger, else
// grows base by 1024. grow() is false once the request would pass the
// ceiling (the enumeration then gives up with NERR_BufTooSmall).
class MemberRequest {
public:
    static constexpr DWORD kBase = 1024;
    static constexpr DWORD kCount = 8;
    static constexpr DWORD kCeiling = 1u << 20;
    DWORD bytes() const noexcept { return base_ + 4 * count_; }
    void restart() noexcept { base_ = kBase; count_ = kCount; }
    bool grow(DWORD reported_total) noexcept;
private:
    DWORD base_ = kBase;
    DWORD count_ = kCount;
};

// The universal form of a path taken over into the caller's buffer of
// kCallerPathBytes: 0, or ERROR_BUFFER_OVERFLOW when it does not fit (the
// caller's text is left alone).
DWORD take_universal_name(const char *unc, char *path) noexcept;

// True when an LSA right (length in bytes) is exactly "SeServiceLogonRight".
bool is_service_logon_right(const wchar_t *text, size_t length_bytes) noexcept;
constexpr wchar_t kServiceLogonRight[] = L"SeServiceLogonRight";

} // namespace vz
