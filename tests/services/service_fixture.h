// Services in tests: the service manager lock, a warmed-up service manager,
// installation directories holding copies of the test executables, and the
// removal of every service of the table afterwards.
#pragma once
#include "vztest.h"
#include "service_lock.h"
#include "varuzav.h"
#include "services/services.h"
#include <memory>
#include <string>

namespace vzt {

// A directory laid out as an installation: testsvc.exe (the real one, or
// the fake service), bin\brkd_server.exe, bin\vozirov.exe and
// bin\zccredmgr.exe (the fake service), each with an optional ".mode" file.
class InstallDir {
public:
    InstallDir();
    const std::string &path() const { return dir_.path(); }
    std::string file_path(const std::string &relative) const { return dir_.file(relative); }
    // Copies the fake service over the executable of the row (relative
    // path) and gives it a mode ("run", "pending 300"...).
    void fake(const std::string &relative, const std::string &mode);
    // The start arguments the fake service recorded (service name first).
    std::string recorded_args(const std::string &relative) const;
private:
    TempDir dir_;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Removes every service the table names (and the current test row).
    static void remove_table_services();
    // The state of a service by name (0 when it cannot be asked) and its
    // configuration fields.
    static DWORD state_of(const char *name);
    std::unique_ptr<ServiceManagerLock> lock_;
};

std::string bin_dir();        // where the test program, testsvc.exe and the helpers are

} // namespace vzt
