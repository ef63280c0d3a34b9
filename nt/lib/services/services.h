// Service control: the service definition table, the service command line,
// the password-test service's name and its run, and the owners the service
// functions share.
//
// The exported operations are declared in varuzav.h; the internal ones here.
#pragma once
#include <windows.h>
#include <cstddef>
#include "varuzav.h"

namespace vz {

// One row of the service definition table.
struct ServiceRow {
    const char *name;          // null for the test row until a test names it
    const char *display_name;
    DWORD type;                // SERVICE_WIN32_OWN_PROCESS 0x10 or SERVICE_FILE_SYSTEM_DRIVER 0x2
    DWORD start_type;          // 2 automatic, 3 on demand
    DWORD error_control;       // 1 normal
    const char *executable;    // relative to the installation directory, or an NT path (driver)
    const char *load_order_group;  // null for none
    const char *dependencies;  // NUL-separated, ending in a second NUL; null for none
};

constexpr int kServiceRowCount = 6;
constexpr int kBrokerRow = 0;
constexpr int kTestServiceRow = 5;

// The row (index 0..5), or null for any other index. Row 5's name is the
// current test-service name (null before the first test names it).
const ServiceRow *service_row(int index) noexcept;

// Composes the service manager's command line of a row for an installation
// directory into out (size bytes): true, or false when it does not fit (out
// is then empty) or the row is unknown. Pure logic: lead_byte tells whether
// a byte starts a two-byte character of the code page (null: none does).
bool compose_service_command(const ServiceRow &row, const char *install_dir, char *out,
                             size_t size, bool (*lead_byte)(unsigned char) = nullptr) noexcept;

} // namespace vz

extern "C" {

// The command line of the row for the installation directory, valid until
// the next call; null for an unknown row or a text longer than the service
// manager takes (1023 bytes).
const char *build_service_command(int index, const char *install_dir);

// Names the test row "BrkdPasswdTest%d" with the next value of the
// process-wide counter (0 first) and returns the name (valid until the next
// naming).
const char *varuzav_name_test_service(void);
// The test row's current name, or null before the first naming.
const char *varuzav_test_service_name(void);

// The run of the installed test service (row 5): when answer is given,
// creates the test pipe "\\.\pipe\zelcor." + its name + "." + a fresh
// random suffix and starts the service with "DOMAIN\GROUP" (group null:
// "zelcor"; account_domain "." stands for this machine's account domain),
// "pipe=SUFFIX" and "server=PID" (this process), reads the service's 32-bit
// answer, and stops it. *answer (when given) = 0 first, then the answer
// when the service's own process wrote it. *status = 0, or the error that
// stopped the run: the pipe's creation error (a name held by another
// server: 231 or 5) with nothing started; 231 when no answer came while
// another client took the pipe; 1053 (or the service's exit code
// when it stopped) when the service did not reach running; 111 when the
// start argument does not fit its 322-byte buffer, with nothing started; 87
// before the test row is named. status may be null.
void run_test_service(const char *group, DWORD *answer, int *status, const char *account_domain);

} // extern "C"

namespace vz {

// Owner of a service-manager or service handle.
class ServiceHandle {
public:
    ServiceHandle() noexcept = default;
    explicit ServiceHandle(SC_HANDLE h) noexcept : h_(h) {}
    ~ServiceHandle() { reset(); }
    ServiceHandle(const ServiceHandle &) = delete;
    ServiceHandle &operator=(const ServiceHandle &) = delete;
    SC_HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr; }
    void reset(SC_HANDLE h = nullptr) noexcept {
        if (h_) ::CloseServiceHandle(h_);
        h_ = h;
    }
private:
    SC_HANDLE h_ = nullptr;
};

// Size of the configuration buffer the service functions read into.
constexpr DWORD kServiceConfigBytes = 1024;

// Reads a service's configuration into buf (kServiceConfigBytes, aligned
// for QUERY_SERVICE_CONFIGA). 0, or the error (122 when it does not fit).
DWORD query_service_config(SC_HANDLE service, void *buf) noexcept;

// Whether a configuration and state show row 0's service running as this
// installation configures it (command: the command line built for the
// installation directory) under exactly that account. Pure logic.
bool broker_config_matches(const QUERY_SERVICE_CONFIGA &cfg, DWORD state, const char *command,
                           const char *account) noexcept;

// One step of a service wait: a tenth of the wait hint, at least 1 s and
// at most 10 s. Pure logic.
DWORD service_wait_step_ms(DWORD wait_hint) noexcept;
// How long a pending service may go without advancing its checkpoint: its
// wait hint, or 2 s when it gives none. Pure logic.
DWORD service_progress_limit_ms(DWORD wait_hint) noexcept;

// The first name of a dependency list ("" for none).
const char *first_dependency(const char *list) noexcept;

// What a client of the test pipe is granted: read, write and the
// attributes, never FILE_CREATE_PIPE_INSTANCE (another instance of the
// name) nor a change of the pipe's security.
constexpr DWORD kTestPipeClientRights = FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES |
                                        FILE_WRITE_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// The test pipe's DACL into acl (acl_bytes): the creator full control,
// LocalSystem and the service's configured account (either may be null)
// the client rights. 0 or the error.
DWORD make_test_pipe_dacl(PSID creator, PSID system, PSID account, ACL *acl,
                          DWORD acl_bytes) noexcept;

// Replaces the random source of the test pipe's name (fills size bytes;
// false on failure); null restores the system's. Tests only.
using RandomSource = bool (*)(unsigned char *buf, size_t size);
void set_test_pipe_random_source(RandomSource source) noexcept;

// One failure line of a service-manager call: the call's name in double
// quotes and the fixed line of the operation.
void trace_service_call(const char *call, int line, DWORD status) noexcept;

// Sets *status when status is given.
inline void set_status(int *status, DWORD code) noexcept {
    if (status) *status = static_cast<int>(code);
}

} // namespace vz
