// The rights of the area's named objects (mutex, section, backing file): what
// every create or open of each asks for, the mask of each entry of a private
// area's access list, and the object type's generic mapping. The attach
// takes its requests from here and nowhere else, and the access tests check
// these very masks against the access lists the attach builds, so the two
// cannot drift apart.
//
// A process that opens an existing object gets exactly what it asks for or
// nothing: whatever is asked beyond the rights the list grants a standard
// user (for the global area's public list, Everyone's generic read, write,
// execute and SYNCHRONIZE) keeps every unelevated process out of an area
// that a service or an elevated installer created. So each request is the
// least the area needs: the mutex is waited on and released, the section is
// mapped for reading and writing, the file is read and written.
#pragma once
#include <windows.h>

namespace vz {

enum class AreaObject { mutex, section, file };

struct AreaObjectRights {
    AreaObject object;
    const char *what;
    DWORD opened;             // every create or open of a writable area (and the view)
    DWORD opened_read_only;   // a saved file opened for inspection (0: not opened then)
    DWORD private_entry;      // each entry of a private area's list
    GENERIC_MAPPING mapping;  // the object type's generic rights
};

constexpr AreaObjectRights kAreaObjectRights[] = {
    {AreaObject::mutex, "area mutex", SYNCHRONIZE | MUTEX_MODIFY_STATE, 0, MUTEX_ALL_ACCESS,
     {STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE, STANDARD_RIGHTS_WRITE,
      STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, MUTANT_ALL_ACCESS}},
    // FILE_MAP_READ and FILE_MAP_WRITE are SECTION_MAP_READ and
    // SECTION_MAP_WRITE: the section's rights and the view's are one mask.
    {AreaObject::section, "area section", FILE_MAP_READ | FILE_MAP_WRITE, FILE_MAP_READ,
     SECTION_ALL_ACCESS,
     {STANDARD_RIGHTS_READ | SECTION_QUERY | SECTION_MAP_READ,
      STANDARD_RIGHTS_WRITE | SECTION_MAP_WRITE, STANDARD_RIGHTS_EXECUTE | SECTION_MAP_EXECUTE,
      SECTION_ALL_ACCESS}},
    {AreaObject::file, "area backing file", GENERIC_READ | GENERIC_WRITE, GENERIC_READ,
     FILE_ALL_ACCESS,
     {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS}},
};

constexpr const AreaObjectRights &area_rights(AreaObject o) noexcept {
    return kAreaObjectRights[static_cast<int>(o)];
}

static_assert(area_rights(AreaObject::mutex).object == AreaObject::mutex &&
                  area_rights(AreaObject::section).object == AreaObject::section &&
                  area_rights(AreaObject::file).object == AreaObject::file,
              "one row per object, in the order of AreaObject");

// The request for a writable or a read-only area.
constexpr DWORD area_request(AreaObject o, bool read_only) noexcept {
    return read_only ? area_rights(o).opened_read_only : area_rights(o).opened;
}

} // namespace vz
