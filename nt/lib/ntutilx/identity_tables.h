// The identity-cache tables' fixed parameters: their UUIDs (which identify
// each table in its area and are part of the persistent format), capacities,
// key and data sizes, names and areas. Data only: the identity unit opens
// its tables from these, and the doctor component finds and checks them.
#pragma once
#include <windows.h>

namespace vz {

enum class KeyKind { string, sid, integer };
struct TableSpec {
    GUID uuid;
    unsigned capacity;
    unsigned key_size;
    unsigned data_size;
    KeyKind kind;
    const char *name;
    bool global;
};

inline constexpr TableSpec kGlobalAccountNameTable = {
    {0xC7534560, 0x08F7, 0x11D1, {0xBE, 0x5D, 0x00, 0x60, 0x97, 0x30, 0xD4, 0x7D}},
    32, 322, 68, KeyKind::string, "Account name->Sid", true};
inline constexpr TableSpec kSidUidTable = {
    {0xA461E5E0, 0x0D99, 0x11D1, {0xBE, 0x5D, 0x00, 0x60, 0x97, 0x30, 0xD4, 0x7D}},
    100, 68, 4, KeyKind::sid, "Sid->Uid", true};
inline constexpr TableSpec kDomainGroupMapTable = {
    {0x816DE080, 0xC33E, 0x11D1, {0x97, 0xA0, 0x00, 0x60, 0x08, 0x33, 0x17, 0xB0}},
    200, 68, 68, KeyKind::sid, "Domain group SID map", false};
inline constexpr TableSpec kPrivateAccountNameTable = {
    {0xC7534560, 0x08F7, 0x11D1, {0xBE, 0x5D, 0x00, 0x60, 0x97, 0x30, 0xD4, 0x7D}},
    32, 322, 68, KeyKind::string, "Account name->Sid", false};
// The trusted POSIX offset tables, opened on first use.
inline constexpr TableSpec kSidTpoTable = {
    {0x5941C680, 0xA295, 0x11CF, {0x86, 0xFA, 0x00, 0xA0, 0x24, 0x1A, 0x3E, 0x7D}},
    100, 68, 72, KeyKind::sid, "Sid->Tpo", true};
inline constexpr TableSpec kTpoSidTable = {
    {0x9566EEC0, 0xA297, 0x11CF, {0x86, 0xFA, 0x00, 0xA0, 0x24, 0x1A, 0x3E, 0x7D}},
    100, 4, 136, KeyKind::integer, "Tpo->Sid", true};

// The tables of the global area, machine-wide.
inline constexpr const TableSpec *kGlobalIdentityTables[] = {&kGlobalAccountNameTable, &kSidUidTable,
                                                             &kSidTpoTable, &kTpoSidTable};

} // namespace vz
