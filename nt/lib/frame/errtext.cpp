#include "frame/errtext.h"
#include "ntutil/platform.h"
#include "w32/text.h"
#include "varuzav.h"
#include <cstring>

namespace {

// A module slot: "not tried yet", or the handle (null when the load failed).
HMODULE const kNotTried = reinterpret_cast<HMODULE>(static_cast<LONG_PTR>(-1));
HMODULE volatile g_netmsg = kNotTried;
HMODULE volatile g_ntdll = kNotTried;

HMODULE message_module(HMODULE volatile &slot, const wchar_t *name) {
    HMODULE m = slot;
    if (m != kNotTried) return m;
    // Loaded as a data file from the system directory only, so a planted
    // copy elsewhere on the search path is never used. Never released.
    m = vz::load_system_library(name, LOAD_LIBRARY_AS_DATAFILE);
    // Two threads may both load; the later handle stays in use (harmless).
    ::InterlockedExchangePointer(reinterpret_cast<PVOID volatile *>(&slot), m);
    return m;
}

const char kNoDescription[] = "No additional description available for this system error.";
const char kFallbackFormat[] = "Error %1!d!: No additional description available for this system error.";

} // namespace

namespace vz {
void strip_trailing_newline(char *text, size_t len) noexcept {
    if (len > 0 && text[len - 1] == '\n') {
        text[--len] = '\0';
        if (len > 0 && text[len - 1] == '\r') text[--len] = '\0';
    }
}
} // namespace vz

char *nt_get_error_text(DWORD code, int kind, DWORD size, char *buffer) {
    if (!buffer || size == 0) return buffer;
    buffer[0] = '\0';
    DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    if (kind == 0) {
        flags |= FORMAT_MESSAGE_FROM_SYSTEM;
        if (code >= 2100 && code <= 2999) kind = 1;
    }
    if (kind == 1) {
        module = message_module(g_netmsg, L"netmsg.dll");
        if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    } else if (kind == 2 || kind == 3) {
        module = message_module(g_ntdll, L"ntdll.dll");
        if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    if (kind <= 3 && (flags & (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE))) {
        DWORD n = ::FormatMessageA(flags, module, code, 0, buffer, size, nullptr);
        if (n > 0 && n < size) {
            buffer[n] = '\0';
            vz::strip_trailing_newline(buffer, n);
            return buffer;
        }
    }
    DWORD_PTR args[1] = {static_cast<DWORD_PTR>(code)};
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                               kFallbackFormat, 0, 0, buffer, size,
                               reinterpret_cast<va_list *>(args));
    if (n > 0 && n < size) {
        buffer[n] = '\0';
        return buffer;
    }
    vz::copy_bounded(buffer, size, kNoDescription);
    return buffer;
}

extern "C" char *varuzav_get_error_string(char *buf, DWORD size, DWORD code) {
    return nt_get_error_text(code, 0, size, buf);
}

extern "C" char *varuzav_get_lanman_error_string(char *buf, DWORD size, DWORD code) {
    return nt_get_error_text(code, 1, size, buf);
}
