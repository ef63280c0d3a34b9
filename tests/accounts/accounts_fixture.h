// The fixture of the account tests: the identity tests' simulated domain
// (primary domain SIMDOM with its primary controller \\PDC1, this machine's
// account domain named after the computer) with the simulated account
// database laid over it.
#pragma once
#include <memory>
#include <string>
#include "../ntutilx/identity_fixture.h"
#include "sim_accounts.h"
#include "varuzav.h"
#include "w32/text.h"

namespace acct {

class AccountsTest : public idt::IdentityTest {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        overlay = std::make_unique<simacct::Install>(dir, db);
        own = vz::to_narrow(host.c_str());
    }
    void TearDown() override {
        overlay.reset();
        IdentityTest::TearDown();
    }
    // A local group of this machine with the given members.
    void local_group(const wchar_t *name, std::vector<sim::Sid> members) {
        sim::Account a;
        a.domain = host;
        a.name = name;
        a.sid = sim::append_rid(account, 3000 + static_cast<DWORD>(dir.accounts.size()));
        a.use = SidTypeAlias;
        dir.accounts.push_back(a);
        std::wstring key = name;
        for (auto &c : key) c = static_cast<wchar_t>(towupper(c));
        db.members[key] = std::move(members);
    }
    const sim::Account *find(const std::wstring &qualified) const { return dir.find_name(qualified); }

    simacct::Db db;
    std::unique_ptr<simacct::Install> overlay;
    std::string own;       // this machine's (account domain's) name
};

} // namespace acct
