// The fixture of the identity tests: a simulated domain around the real
// machine.
//
// Isolation. These tests share the Wine prefix (and so the global and the
// per-user shared-memory areas) with other test programs running at the same
// time, the 32-bit ones included. So:
//  - the offset tables are the tests' own copies (identity_reset_for_tests
//    with test tables: identifiers of their own, one pair per word size),
//    emptied entry by entry before each test, never by a flush of the area;
//  - every simulated SID carries this process's id and word size, so entries
//    that reach the shared "Domain group SID map" or "Account name->Sid"
//    tables cannot meet another program's keys, and the product group name
//    is unique to the process;
//  - the product registry root is handled only through vzt::RegistrySandbox,
//    with HostData pointing at a directory of this program, so that a process
//    that happens to create the area first backs it with its own file.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include "sim_directory.h"
#include "vztest.h"

namespace idt {

std::string root();                 // the product root (no hive)
DWORD arch();                       // 32 or 64
DWORD pid();
// The real account domain (the current user's domain part) and this
// machine's name.
sim::Sid real_account_domain();
std::wstring computer_name();

// A SID of the simulated world: S-1-5-21-<pid>-<arch>-<n>.
sim::Sid world_domain(DWORD n);

// Empties this build's test offset tables (entry by entry).
void clear_test_offset_tables();
// Deletes a key from the private "Domain group SID map".
void forget_mapping(const sim::Sid &sid);
// 1 when the test "Sid->Tpo" table holds the sentinel.
bool test_tables_filled();

class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Applies the process caches' reset again (after registry changes).
    void restart_process_state();
    // Installs the directory (after the test has shaped it).
    void install();

    std::unique_ptr<vzt::RegistrySandbox> sandbox;
    sim::Directory dir;
    std::unique_ptr<sim::Install> installed;
    sim::Sid primary, account, trust1, trust2, trust3, other;
    std::wstring host;
};

} // namespace idt
