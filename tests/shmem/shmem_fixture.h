// Isolation of the shared-memory tests.
//
// The area objects ("Global\ZCshmemV3_area" and friends) are machine-wide:
// every test program of the Wine prefix (x64 and x86, run in parallel) would
// share them, and the identity tests keep their tables in them. These tests
// never touch the product's objects: each test gives its areas a name tag of
// its own (appended to the section and mutex names) and a temporary host
// directory for the backing files (vz::set_area_test_config), so every
// create, flush and corruption below works on private objects. Scenarios
// that need a fresh process (once-per-process attach, dying lock holders,
// concurrent writers) run in child processes of this program that take the
// same tag and directory from their arguments.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "shmem/area.h"
#include "shmem/phash.h"
#include "varuzav.h"
#include "vztest.h"

namespace shmt {

// Detaches both descriptors and forgets the tables' kept areas.
void detach_all();

// A unique tag for this process and call.
std::string unique_tag();

// A temporary host directory with var\cache inside, and a tag; installed as
// the area configuration for the life of the object.
class PrivateAreas {
public:
    // area_size 0x300000 (the default) keeps the registry's
    // ShmemTotalAreaSize out of the tests; 0 reads it.
    explicit PrivateAreas(DWORD area_size = 0x300000);
    ~PrivateAreas();
    PrivateAreas(const PrivateAreas &) = delete;
    PrivateAreas &operator=(const PrivateAreas &) = delete;
    const std::string &tag() const { return tag_; }
    const std::string &dir() const { return dir_.path(); }
    // The global area's backing file.
    std::string global_file() const { return dir_.path() + "\\var\\cache\\ZCshmemV3"; }
    // Arguments for a child: tag, directory, area size.
    std::vector<std::string> child_args() const;
    // Applies the configuration again (after a change of size).
    void apply(DWORD area_size);

private:
    vzt::TempDir dir_;
    std::string tag_;
    DWORD size_ = 0;
};

// In a child: installs the configuration from child_args() (extra arguments
// follow at index 3).
void child_config(const std::vector<std::string> &args);

// A GUID numbered n (tests' own family).
GUID test_guid(unsigned n);

std::vector<unsigned char> file_bytes(const std::string &path);
void put_file_bytes(const std::string &path, const std::vector<unsigned char> &bytes);

} // namespace shmt
