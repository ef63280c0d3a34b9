// Choosing, configuring and attaching the area descriptors, and detaching.
#include "shmem/area.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "frame/trace.h"
#include "ntregy/params.h"
#include "ntutil/platform.h"
#include "ntutil/security.h"
#include "shmem/area_logic.h"
#include "shmem/area_rights.h"
#include "shmem/fault_guard.h"
#include "w32/handles.h"

namespace vz {

bool copy_text(const char *src, char *dst, size_t size) noexcept;

namespace {

shmem_area_t g_global;
shmem_area_t g_private;

constexpr const char kSectionBase[] = "ZCshmemV3_area";
constexpr const char kMutexBase[] = "ZCshmemV3_mutex";

// The debug file named by ORVENT_DEBUG_SHMEM_FILE, or empty (unset or empty).
std::string debug_file() {
    std::string value(kAreaPathSize, '\0');
    for (int tries = 0; tries < 4; ++tries) {
        DWORD n = ::GetEnvironmentVariableA("ORVENT_DEBUG_SHMEM_FILE", &value[0],
                                            static_cast<DWORD>(value.size()));
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.assign(n, '\0');   // n includes the terminator
    }
    return std::string();
}

int decide_local_system() noexcept {
    vz::Handle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, ::GetCurrentProcessId()));
    if (!process) {
        DWORD e = ::GetLastError();
        if (e != ERROR_ACCESS_DENIED) NT_TRACE_FAIL("OpenProcess", e);
        return 2;
    }
    vz::Handle token;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) {
        DWORD e = ::GetLastError();
        if (e != ERROR_ACCESS_DENIED) NT_TRACE_FAIL("OpenProcessToken", e);
        return 2;
    }
    TOKEN_STATISTICS stats;
    DWORD len = 0;
    if (!::GetTokenInformation(token.get(), TokenStatistics, &stats, sizeof stats, &len)) {
        DWORD e = ::GetLastError();
        if (e != ERROR_ACCESS_DENIED) NT_TRACE_FAIL("GetTokenInformation", e);
        return 2;
    }
    return (stats.AuthenticationId.LowPart == 0x3E7 && stats.AuthenticationId.HighPart == 0) ? 1
                                                                                              : 2;
}

std::atomic<int> g_local_system{0};   // 0 undecided, 1 yes, 2 no

// The tests' private objects (see set_area_test_config); empty: none.
struct TestConfig {
    char tag[64] = {};
    char host_dir[kAreaPathSize] = {};
    DWORD area_size = 0;
};
TestConfig g_test;
SRWLOCK g_test_lock = SRWLOCK_INIT;

// The backing file's path: HostData, else ProductHome, + the file name.
bool area_file_path(const char *suffix, char (&out)[kAreaPathSize]) {
    std::string dir;
    if (g_test.host_dir[0]) {
        dir = g_test.host_dir;
    } else {
        LONG rc = get_param_string(VZ_PARAM_HOST_DATA, &dir);
        if (rc == ERROR_FILE_NOT_FOUND) rc = get_param_string(VZ_PARAM_PRODUCT_HOME, &dir);
        if (rc != ERROR_SUCCESS) return false;
    }
    if (dir.size() + 1 > host_dir_limit(suffix)) return false;   // would not fit the buffer
    if (!compose_area_path(dir.c_str(), suffix, out)) return false;
    DWORD attrs = ::GetFileAttributesA(out);
    if (attrs == INVALID_FILE_ATTRIBUTES) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    return (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Undoes a partial attach: the mutex released when held, the view unmapped,
// both handles closed. The descriptor's set-up flag is cleared as well when
// the attach is left by a fault, so that a later call tries again.
class AttachScope {
public:
    explicit AttachScope(shmem_area_t &d) noexcept : d_(d) {}
    ~AttachScope() {
        if (attached_) return;
        if (lock_held_) area_unlock(d_);
        undo(d_);
        if (!finished_) d_.initialised.store(0, std::memory_order_release);
    }
    AttachScope(const AttachScope &) = delete;
    AttachScope &operator=(const AttachScope &) = delete;

    static void undo(shmem_area_t &d) noexcept {
        if (d.view) ::UnmapViewOfFile(d.view);
        if (d.section) ::CloseHandle(d.section);
        if (d.mutex) ::CloseHandle(d.mutex);
        d.view = nullptr;
        d.section = nullptr;
        d.mutex = nullptr;
        d.owner.store(0);
        d.depth = 0;
        d.attached.store(0, std::memory_order_release);
    }
    void lock_held(bool held) noexcept { lock_held_ = held; }
    bool lock_held() const noexcept { return lock_held_; }
    // The normal end of the attach; attached says whether it succeeded.
    void finish(bool attached) noexcept { finished_ = true; attached_ = attached; }

private:
    shmem_area_t &d_;
    bool lock_held_ = false;
    bool finished_ = false;
    bool attached_ = false;
};

void integrity_message(const shmem_area_t &d) {
    std::fprintf(stderr, "Internal error: Data integrity check failed on \"%s\".\n",
                 d.file_path ? d.file_path : "");
    std::fflush(stderr);
}

std::atomic<void (*)()> g_view_hook{nullptr};

// Maps the whole section; the view or null.
void *map_all(shmem_area_t &d) noexcept {
    d.view = ::MapViewOfFile(d.section, area_request(AreaObject::section, d.read_only != 0), 0,
                             0, 0);
    if (d.view) {
        if (void (*hook)() = g_view_hook.load(std::memory_order_relaxed)) hook();
    }
    return d.view;
}

// Replaces h by a handle to the same object with exactly the given rights;
// false (h null) when that fails.
bool narrow_handle(HANDLE &h, DWORD rights) noexcept {
    HANDLE process = ::GetCurrentProcess();
    HANDLE narrowed = nullptr;
    // The source handle is closed whatever the outcome.
    BOOL ok = ::DuplicateHandle(process, h, process, &narrowed, rights, FALSE,
                                DUPLICATE_CLOSE_SOURCE);
    h = ok ? narrowed : nullptr;
    if (!ok) NT_TRACE_FAIL("DuplicateHandle", ::GetLastError());
    return ok != FALSE;
}

// Steps 4 to 6 of the attach: the backing file and the section over it.
// Returns false on failure; *valid receives the verdict.
bool open_backing(shmem_area_t &d, PSID owner, PSID group, bool *valid) {
    SECURITY_ATTRIBUTES *file_sa =
        area_security_attributes(owner, area_rights(AreaObject::file).private_entry, group);
    if (!file_sa) return false;
    ::SetLastError(ERROR_SUCCESS);
    vz::FileHandle file(::CreateFileA(d.file_path, area_request(AreaObject::file, d.read_only != 0),
                                      0, file_sa, d.read_only ? OPEN_EXISTING : OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD create_error = ::GetLastError();
    if (create_error != ERROR_SUCCESS && create_error != ERROR_ALREADY_EXISTS) return false;
    bool just_created = !d.read_only && create_error != ERROR_ALREADY_EXISTS;

    bool fresh = !d.read_only;
    if (!just_created) {
        ShmemAreaHeader h;
        DWORD got = 0;
        LARGE_INTEGER file_size = {};
        bool ok = ::ReadFile(file.get(), &h, sizeof h, &got, nullptr) && got == sizeof h &&
                  header_matches(&h, d.max_subareas, d.map_size) &&
                  ::GetFileSizeEx(file.get(), &file_size) &&
                  file_size.QuadPart >= static_cast<LONGLONG>(d.map_size);
        if (ok && !d.read_only)
            ok = stamp_after_boot(h.last_update, now_seconds(nullptr), ::GetTickCount64());
        if (ok) {
            fresh = false;
        } else if (d.read_only) {
            *valid = false;
            return true;
        }
    }

    SECURITY_ATTRIBUTES *section_sa =
        area_security_attributes(owner, area_rights(AreaObject::section).private_entry, group);
    if (!section_sa) return false;
    ::SetLastError(ERROR_SUCCESS);
    d.section = ::CreateFileMappingA(file.get(), section_sa,
                                     (d.read_only ? PAGE_READONLY : PAGE_READWRITE) | SEC_COMMIT,
                                     0, d.map_size, d.section_name);
    DWORD e = ::GetLastError();
    file.reset();
    if (!d.section || e == ERROR_ALREADY_EXISTS) return false;
    // The creating call's handle also carries the standard rights (delete,
    // change of the list and the owner); the handle kept has the view's
    // rights only, as an opening would.
    if (!narrow_handle(d.section, area_request(AreaObject::section, d.read_only != 0)))
        return false;
    if (!map_all(d)) return false;
    if (fresh) {
        init_header(d.view, d.map_size, now_seconds(nullptr));
        if (!::FlushViewOfFile(d.view, 0)) return false;
    }
    *valid = true;
    return true;
}

// The attach of a configured descriptor.
void attach(shmem_area_t &d, PSID owner) {
    AttachScope scope(d);
    bool valid = false;
    bool ok = true;
    // The product group's SID for a private area's access lists, resolved
    // now: resolving may use the global area, whose lock is never held
    // together with this area's.
    BYTE group_buf[NT_SID_MAX_BYTES] = {};
    PSID group = nullptr;
    if (owner) {
        PSID g = nt_well_known_sid(NT_WKS_PRODUCT_GROUP);
        if (g && ::IsValidSid(g) && ::GetLengthSid(g) <= sizeof group_buf &&
            ::CopySid(sizeof group_buf, group_buf, g))
            group = group_buf;
    }
    if (d.read_only) {
        ok = open_backing(d, nullptr, nullptr, &valid);
    } else {
        SECURITY_ATTRIBUTES *mutex_sa =
            area_security_attributes(owner, area_rights(AreaObject::mutex).private_entry, group);
        if (!mutex_sa) { scope.finish(false); return; }
        ::SetLastError(ERROR_SUCCESS);
        // Initially owned when created here; an existing mutex is opened,
        // not owned, with the same rights.
        d.mutex = ::CreateMutexExA(mutex_sa, d.mutex_name, CREATE_MUTEX_INITIAL_OWNER,
                                   area_rights(AreaObject::mutex).opened);
        DWORD e = ::GetLastError();
        if (!d.mutex || (e != ERROR_SUCCESS && e != ERROR_ALREADY_EXISTS)) {
            scope.finish(false);
            return;
        }
        if (e != ERROR_ALREADY_EXISTS) {
            d.owner.store(vz::this_thread_token());
            d.depth = 1;
            scope.lock_held(true);
            ok = open_backing(d, owner, group, &valid);
        } else {
            if (!area_lock(d)) { scope.finish(false); return; }
            scope.lock_held(true);
            d.section = ::OpenFileMappingA(area_rights(AreaObject::section).opened, FALSE,
                                           d.section_name);
            if (!d.section) {
                if (::GetLastError() == ERROR_FILE_NOT_FOUND)
                    ok = open_backing(d, owner, group, &valid);
                else
                    ok = false;
            } else if (!map_all(d)) {
                ok = false;
            } else {
                valid = header_matches(static_cast<ShmemAreaHeader *>(d.view), d.max_subareas,
                                       d.map_size);
            }
        }
    }
    if (!ok) { scope.finish(false); return; }
    if (scope.lock_held()) {
        scope.lock_held(false);
        if (!area_unlock(d)) { scope.finish(false); return; }
    }
    if (!valid) {
        integrity_message(d);
        scope.finish(false);
        return;
    }
    d.generation.fetch_add(1, std::memory_order_relaxed);
    d.attached.store(1, std::memory_order_release);
    scope.finish(true);
}

class ReleaseShared {
public:
    explicit ReleaseShared(SRWLOCK &l) noexcept : l_(l) {}
    ~ReleaseShared() { ::ReleaseSRWLockShared(&l_); }
    ReleaseShared(const ReleaseShared &) = delete;
    ReleaseShared &operator=(const ReleaseShared &) = delete;
private:
    SRWLOCK &l_;
};

bool append_tag(char *name, size_t size, const char *tag) noexcept {
    size_t n = std::strlen(name);
    int w = std::snprintf(name + n, size - n, ".%s", tag);
    return w > 0 && static_cast<size_t>(w) < size - n;
}

// Configures the descriptor (names, path, size) and attaches it.
void set_up(shmem_area_t &d, bool is_global, const std::string &debug_path) {
    ::AcquireSRWLockShared(&g_test_lock);
    ReleaseShared release_test_config(g_test_lock);
    DWORD configured = g_test.area_size;
    bool readable = configured != 0 ||
                    read_param_dword(VZ_PARAM_SHMEM_TOTAL_AREA_SIZE, &configured);
    d.map_size = choose_area_size(readable, configured) + kAreaHeaderSize;
    d.max_subareas = kMaxSubareas;
    d.section_name = d.mutex_name = d.file_path = nullptr;
    d.read_only = 0;
    PSID owner = nullptr;

    if (!debug_path.empty()) {
        std::fprintf(stderr, "Debug Shmem File: %s\n\n", debug_path.c_str());
        std::fflush(stderr);
        if (!copy_text(debug_path.c_str(), d.path_buf, sizeof d.path_buf)) return;
        d.file_path = d.path_buf;
        d.read_only = 1;
    } else {
        bool global_ns = nt_has_global_namespace() != 0;
        const char *sid_text = nullptr;
        char sid_buf[100];
        bool global_names = true;
        if (!is_global) {
            PSID sid = nullptr;
            if (!nt_get_user_sid(&sid) || !sid) return;
            if (!nt_sid_to_str(sid, sid_buf, sizeof sid_buf)) return;
            sid_text = sid_buf;
            owner = sid;
            global_names = nt_token_has_privilege("SeCreateGlobalPrivilege") != 0;
        }
        bool prefix = global_names && global_ns;
        if (!compose_object_name(kSectionBase, prefix, sid_text, d.section_buf,
                                 sizeof d.section_buf) ||
            !compose_object_name(kMutexBase, prefix, sid_text, d.mutex_buf, sizeof d.mutex_buf))
            return;
        if (g_test.tag[0] && (!append_tag(d.section_buf, sizeof d.section_buf, g_test.tag) ||
                              !append_tag(d.mutex_buf, sizeof d.mutex_buf, g_test.tag)))
            return;
        char path[kAreaPathSize];
        if (!area_file_path(sid_text, path)) return;
        std::memcpy(d.path_buf, path, sizeof path);
        d.section_name = d.section_buf;
        d.mutex_name = d.mutex_buf;
        d.file_path = d.path_buf;
    }
    attach(d, owner);
}

} // namespace

void set_area_test_config(const char *name_tag, const char *host_dir, DWORD area_size) noexcept {
    SrwExclusive lock(g_test_lock);
    g_test = TestConfig();
    if (name_tag) copy_text(name_tag, g_test.tag, sizeof g_test.tag);
    if (host_dir) copy_text(host_dir, g_test.host_dir, sizeof g_test.host_dir);
    g_test.area_size = area_size;
}

void set_attach_view_hook(void (*hook)()) noexcept { g_view_hook.store(hook); }

shmem_area_t &global_area_descriptor() noexcept { return g_global; }
shmem_area_t &private_area_descriptor() noexcept { return g_private; }

bool process_is_local_system() noexcept {
    int v = g_local_system.load(std::memory_order_acquire);
    if (!v) {
        v = decide_local_system();
        g_local_system.store(v, std::memory_order_release);
    }
    return v == 1;
}

bool copy_text(const char *src, char *dst, size_t size) noexcept {
    size_t n = std::strlen(src);
    if (n + 1 > size) return false;
    std::memcpy(dst, src, n + 1);
    return true;
}

void stamp_area(shmem_area_t *a) noexcept {
    ShmemAreaHeader *h = area_header(a);
    if (h && !a->read_only) h->last_update = now_seconds(nullptr);
}

namespace {
// The set-up lock of a descriptor with the set-up thread's mark; released
// once, by the scope's end or by the unwinding of a fault.
class SetupHold {
public:
    explicit SetupHold(shmem_area_t &d) noexcept : d_(d) { ::AcquireSRWLockExclusive(&d_.setup_lock); }
    ~SetupHold() { release(); }
    SetupHold(const SetupHold &) = delete;
    SetupHold &operator=(const SetupHold &) = delete;
    void release() noexcept {
        if (!held_) return;
        held_ = false;
        d_.setup_thread.store(0, std::memory_order_release);
        ::ReleaseSRWLockExclusive(&d_.setup_lock);
    }
private:
    shmem_area_t &d_;
    bool held_ = true;
};
} // namespace

// Chooses the descriptor and attaches it once (per set-up).
shmem_area_t *choose_and_attach(int global) {
    std::string debug_path = debug_file();
    bool is_global;
    if (!(nt_osinfo() & NT_PLATFORM_ANY_NT))
        is_global = true;
    else
        is_global = process_is_local_system() || global != 0;
    shmem_area_t &d = (!debug_path.empty() || is_global) ? g_global : g_private;
    if (!d.initialised.load(std::memory_order_acquire)) {
        DWORD me = vz::this_thread_token();
        // A request from inside this thread's own set-up of the descriptor
        // (resolving the product group may open tables) gets no area.
        if (d.setup_thread.load(std::memory_order_acquire) == me) return nullptr;
        SetupHold hold(d);
        if (!d.initialised.load(std::memory_order_acquire)) {
            d.setup_thread.store(me, std::memory_order_release);
            // Published once the set-up is over, so that the other threads
            // of the process wait for its outcome rather than see a bare
            // flag; a fault inside leaves it clear (tried again later).
            d.attached.store(0);
            fault_guarded([&] { set_up(d, is_global, debug_path); },
                          [&] {
                              // A fault in the view unwound past the attach.
                              if (d.owner.load() == me && d.mutex) {
                                  d.owner.store(0);
                                  d.depth = 0;
                                  ::ReleaseMutex(d.mutex);
                              }
                              AttachScope::undo(d);
                              d.initialised.store(0, std::memory_order_release);
                              hold.release();
                          });
            d.initialised.store(1, std::memory_order_release);
        }
    }
    return d.attached.load(std::memory_order_acquire) ? &d : nullptr;
}

} // namespace vz

extern "C" int shmem_create_area(DWORD reserved, int global, shmem_area_t **area_out) {
    (void)reserved;
    if (area_out) *area_out = nullptr;
    shmem_area_t *a = nullptr;
    try {
        a = vz::choose_and_attach(global);
    } catch (...) {
        return 0;
    }
    if (!a) return 0;
    if (area_out) *area_out = a;
    return 1;
}

extern "C" int shmem_free_area(shmem_area_t *area) {
    if (!area) return 0;
    vz::SrwExclusive lock(area->setup_lock);
    area->initialised.store(0, std::memory_order_release);
    if (!area->attached.load(std::memory_order_acquire)) return 0;
    // A lock this thread still holds goes with the handle: closing the
    // handle alone would leave the mutex owned until the thread ends.
    if (area->mutex && area->owner.load() == vz::this_thread_token()) ::ReleaseMutex(area->mutex);
    vz::AttachScope::undo(*area);
    return 1;
}
