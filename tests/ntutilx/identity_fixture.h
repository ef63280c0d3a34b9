// The fixture of the identity tests: a simulated domain around the real
// machine.
//
// Isolation: this program's processes work in shared-memory areas of their
// own (private_areas.cpp), so flushing and refilling the tables here cannot
// disturb another program; the product registry root is handled only through
// vzt::RegistrySandbox.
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

// Empties the tables of this process's areas (a flush).
void flush_tables();
// Deletes a key from the private "Domain group SID map".
void forget_mapping(const sim::Sid &sid);
// True when "Sid->Tpo" holds the sentinel.
bool tables_filled();

class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Applies the process caches' reset again (after registry changes).
    void restart_process_state();
    // The same, keeping what the offset tables hold (another process).
    void restart_process_state_keep_tables();

    std::unique_ptr<vzt::RegistrySandbox> sandbox;
    sim::Directory dir;
    std::unique_ptr<sim::Install> installed;
    sim::Sid primary, account, trust1, trust2, trust3, other;
    std::wstring host;
};

} // namespace idt
