// The service manager in tests: one prefix is shared by every test program
// of both architectures, and the product's services have fixed names, so a
// test that installs services holds ServiceManagerLock for its whole life.
// A test that also takes the registry sandbox takes this lock first.
#pragma once
#include <windows.h>
#include <string>

namespace vzt {

// Holds the named mutex "Local\vzt-service-manager" (recursive in one
// thread; abandoned counts as taken; bounded wait, then a test failure).
class ServiceManagerLock {
public:
    ServiceManagerLock();
    ~ServiceManagerLock();
    ServiceManagerLock(const ServiceManagerLock &) = delete;
    ServiceManagerLock &operator=(const ServiceManagerLock &) = delete;
private:
    HANDLE mutex_ = nullptr;
};

// Installs, starts, stops and deletes one throwaway service running
// exe_path (a service that runs until stopped) once per process: the first
// service start in a fresh prefix takes seconds, and the waits under test
// must not pay for it. Returns false when the warm-up could not run.
bool warm_up_service_manager(const std::string &exe_path);

// Stops (killing its process when the stop is not honoured within
// timeout_ms) and deletes the service; missing services are fine.
void remove_service_hard(const char *name, DWORD timeout_ms = 3000);

// Polls the service's state until it is state or timeout_ms passed.
bool wait_service_state(const char *name, DWORD state, DWORD timeout_ms);

} // namespace vzt
