// The platform flags, terminal-server state, the global object namespace,
// the current time, the user-interface language and the small conversion
// helpers.
#include "ntutil/platform.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>
#include <vector>
#include "ntutil/once.h"
#include "w32/handles.h"

namespace {

std::atomic<DWORD> g_platform{0};          // 0: not yet decided
// Terminal-server state on NT 5: 0 not decided, 1 no, 2 yes (application
// mode), 3 yes (remote administration). One word, so the state and its
// administration-mode flag are published together.
std::atomic<int> g_wts_nt5{0};
enum { kWtsNo = 1, kWtsUser = 2, kWtsAdmin = 3 };
// Terminal-server state from the product suite: 0 not decided, 1 no, 2 yes.
std::atomic<int> g_wts_suite{0};

// An environment variable of this process; empty when missing. A value that
// does not fit the buffer comes back as a text that matches no keyword.
std::string env_value(const char *name) {
    char buf[64];
    DWORD n = ::GetEnvironmentVariableA(name, buf, sizeof buf);
    if (n == 0) return std::string();
    if (n >= sizeof buf) return std::string("?");
    return std::string(buf, n);
}

DWORD detect_platform() noexcept {
    std::string forced;
    try { forced = env_value("ORVENT_FORCE_PLATFORM"); } catch (...) {}
    if (DWORD f = vz::decode_forced_platform(forced.c_str())) return f;
    OSVERSIONINFOA vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    BOOL ok = ::GetVersionExA(&vi);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    if (!ok) return NT_PLATFORM_WIN32S;
    return vz::platform_flags_from_version(vi.dwPlatformId, vi.dwMajorVersion,
                                           vi.dwMinorVersion);
}

int decide_wts_nt5() noexcept {
    std::string forced;
    try { forced = env_value("ORVENT_FORCE_WTS"); } catch (...) {}
    switch (vz::decode_forced_wts(forced.c_str())) {
    case vz::ForcedWts::admin_mode: return kWtsAdmin;
    case vz::ForcedWts::user_mode: return kWtsUser;
    case vz::ForcedWts::not_server: return kWtsNo;
    case vz::ForcedWts::none: break;
    }
    OSVERSIONINFOEXA vi = {};
    vi.dwOSVersionInfoSize = sizeof vi;
    vi.wSuiteMask = VER_SUITE_TERMINAL;
    DWORDLONG cond = ::VerSetConditionMask(0, VER_SUITENAME, VER_AND);
    if (!::VerifyVersionInfoA(&vi, VER_SUITENAME, cond)) return kWtsNo;
    vz::Key key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Terminal Server",
                        0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS) {
        DWORD value = 0, type = 0, size = sizeof value;
        if (::RegQueryValueExA(key.get(), "TSAppCompat", nullptr, &type,
                               reinterpret_cast<BYTE *>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value)
            return value == 0 ? kWtsAdmin : kWtsUser;
    }
    return kWtsUser;
}

// The product-suite test; 0 when memory runs out (not kept).
int suite_says_terminal_server() noexcept {
    int state = g_wts_suite.load(std::memory_order_acquire);
    if (state) return state == 2;
    vz::Key key;
    bool yes = false;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ProductOptions",
                        0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS) {
        try {
            std::vector<char> buf(1024);
            for (;;) {
                DWORD type = 0, size = static_cast<DWORD>(buf.size() - 2);
                LONG rc = ::RegQueryValueExA(key.get(), "ProductSuite", nullptr, &type,
                                             reinterpret_cast<BYTE *>(buf.data()), &size);
                if (rc == ERROR_MORE_DATA) {
                    buf.assign(buf.size() + 1024, '\0');
                    continue;
                }
                if (rc == ERROR_SUCCESS && type == REG_MULTI_SZ)
                    yes = vz::multi_sz_has_terminal_server(buf.data(),
                                                           std::min<size_t>(size, buf.size()));
                break;
            }
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    return vz::publish_once(g_wts_suite, yes ? 2 : 1) == 2;
}

} // namespace

extern "C" DWORD nt_osinfo(void) {
    DWORD flags = g_platform.load(std::memory_order_acquire);
    if (flags) return flags;
    return vz::publish_once(g_platform, detect_platform());
}

extern "C" int nt_is_terminal_server(int *admin_mode) {
    if (nt_osinfo() & NT_PLATFORM_NT5) {
        int state = g_wts_nt5.load(std::memory_order_acquire);
        if (!state) state = vz::publish_once(g_wts_nt5, decide_wts_nt5());
        if (admin_mode) *admin_mode = state == kWtsAdmin ? 1 : 0;
        return state == kWtsNo ? 0 : 1;
    }
    if (admin_mode) *admin_mode = 0;
    return suite_says_terminal_server();
}

extern "C" int nt_has_global_namespace(void) {
    if (nt_osinfo() & NT_PLATFORM_NT5) return 1;
    return suite_says_terminal_server();
}

extern "C" long long now_seconds(long long *out) {
    long long t;
    if (nt_osinfo() & NT_PLATFORM_WIN32S) {
        t = static_cast<long long>(_time64(nullptr));
    } else {
        FILETIME ft;
        ::GetSystemTimeAsFileTime(&ft);
        unsigned long long v = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                               ft.dwLowDateTime;
        t = static_cast<long long>((v - 116444736000000000ULL) / 10000000ULL);
    }
    if (out) *out = t;
    return t;
}

extern "C" LANGID nt_get_ui_language(void) {
    return ::GetUserDefaultUILanguage();
}

extern "C" wchar_t *nt_to_wide_dup(const char *text) {
    if (!text) return nullptr;
    size_t len = std::strlen(text);
    wchar_t *w = static_cast<wchar_t *>(std::malloc(2 * len + 12));
    if (!w) return nullptr;
    size_t n = std::mbstowcs(w, text, len + 1);
    if (n == static_cast<size_t>(-1)) {      // not a valid multibyte text
        std::free(w);
        return nullptr;
    }
    w[n <= len ? n : len] = L'\0';
    return w;
}

extern "C" void ntx_init_unicode_string(LSA_UNICODE_STRING *record, const wchar_t *text) {
    if (!record) return;
    if (!text) {
        record->Length = 0;
        record->MaximumLength = 0;
        record->Buffer = nullptr;
        return;
    }
    // The record counts bytes in 16 bits: a longer text is cut to 32766
    // characters so that neither field wraps.
    size_t n = std::wcslen(text);
    if (n > 32766) n = 32766;
    record->Length = static_cast<USHORT>(2 * n);
    record->MaximumLength = static_cast<USHORT>(2 * n + 2);
    record->Buffer = const_cast<wchar_t *>(text);
}
