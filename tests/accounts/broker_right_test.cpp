// The logon-right answer of last resort: when the policy cannot tell, a
// running broker service configured under the account holds the right. The
// broker is a real service (the fake service of the service tests under the
// broker's name) in the real service manager; the policy is simulated.
#include <memory>
#include "accounts_fixture.h"
#include "service_lock.h"

namespace {

class BrokerRightTest : public acct::AccountsTest {
protected:
    void SetUp() override {
        // The service manager first, then the registry sandbox that the
        // accounts fixture takes: every test takes the two in this order, so
        // two programs never wait on each other.
        lock = std::make_unique<vzt::ServiceManagerLock>();
        AccountsTest::SetUp();
        ASSERT_TRUE(vzt::warm_up_service_manager(vzt::self_dir() + "testsvc.exe"));
        vzt::remove_service_hard("Brkd");
        CreateDirectoryA(install.file("bin").c_str(), nullptr);
        ASSERT_TRUE(CopyFileA((vzt::self_dir() + "helper_fakesvc.exe").c_str(),
                              install.file("bin\\brkd_server.exe").c_str(), FALSE));
    }
    void TearDown() override {
        vzt::remove_service_hard("Brkd");
        lock.reset();
        AccountsTest::TearDown();
    }
    // Installs the broker under the account and starts it.
    void run_broker(const std::string &service_account) {
        int status = -1;
        ASSERT_EQ(varuzav_install_service(0, install.path().c_str(), service_account.c_str(), "pw", &status), 1);
        SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE s = OpenServiceA(scm, "Brkd", SERVICE_START);
        ASSERT_TRUE(s && StartServiceA(s, 0, nullptr)) << GetLastError();
        CloseServiceHandle(s);
        CloseServiceHandle(scm);
        ASSERT_TRUE(vzt::wait_service_state("Brkd", SERVICE_RUNNING, 10000));
    }
    std::unique_ptr<vzt::ServiceManagerLock> lock;
    vzt::TempDir install;
};

TEST_F(BrokerRightTest, RunningBrokerUnderTheAccount) {
    db.enumerate_rights_status = static_cast<NTSTATUS>(0xC0000022L);    // the policy cannot tell
    int status = -1;
    // No broker at all: the policy's error stands.
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 0);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);

    run_broker(".\\localuser");
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 1);
    EXPECT_EQ(status, 0);
    // This machine's own name stands for "." too.
    EXPECT_EQ(varuzav_has_logon_svc_right(own.c_str(), "localuser", &status), 1);
    // Another account, or "no rights at all" from the policy: no inference.
    EXPECT_EQ(varuzav_has_logon_svc_right("SIMDOM", "jdoe", &status), 0);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    db.enumerate_rights_status = static_cast<NTSTATUS>(0xC0000034L);
    EXPECT_EQ(varuzav_has_logon_svc_right(".", "localuser", &status), 0);
    EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
}

} // namespace
