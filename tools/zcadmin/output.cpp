// zcadmin output: code pages, JSON, number formats, the registry view and the
// shared-memory area's state in words.
#include "zcadmin.h"
#include "varuzav.h"
#include <cstdarg>
#include <cstring>

namespace zc {
namespace {

std::wstring widen(const std::string &text, UINT cp) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring &w, UINT cp) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Writes text given in code page cp: through the console's wide output when
// the stream is a console, else as UTF-8.
void write_text(FILE *stream, DWORD std_handle, const std::string &text, UINT cp) {
    HANDLE h = GetStdHandle(std_handle);
    DWORD mode = 0;
    std::fflush(stream);
    if (h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)) {
        std::wstring w = widen(text, cp);
        DWORD written = 0;
        if (WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr)) return;
    }
    std::string bytes = cp == CP_UTF8 ? text : narrow(widen(text, cp), CP_UTF8);
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

std::string vformat(const char *format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), format, ap);
    big.resize(static_cast<size_t>(n));
    return big;
}

} // namespace

void out(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    write_text(stdout, STD_OUTPUT_HANDLE, text, CP_ACP);
}

void err(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vformat(format, ap);
    va_end(ap);
    write_text(stderr, STD_ERROR_HANDLE, text, CP_ACP);
}

std::string u8(const std::string &ansi) { return narrow(widen(ansi, CP_ACP), CP_UTF8); }

std::string ansi(const wchar_t *wide) { return wide ? narrow(std::wstring(wide), CP_ACP) : std::string(); }

void print_json(const json &doc) {
    write_text(stdout, STD_OUTPUT_HANDLE,
               doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n", CP_UTF8);
}

std::string flag_word(unsigned long value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%lu (0x%lx)", value, value);
    return buf;
}

// The library keeps the machine-wide configuration in the 32-bit registry
// view for 32-bit and 64-bit callers alike.
std::string registry_view() {
    BOOL wow64 = FALSE;
    typedef BOOL(WINAPI * is_wow64_fn)(HANDLE, PBOOL);
    auto is_wow64 = reinterpret_cast<is_wow64_fn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
    bool system64 = sizeof(void *) == 8 || (is_wow64 && is_wow64(GetCurrentProcess(), &wow64) && wow64);
    if (!system64) return "32-bit (the only view of this system)";
    const char *below_software = ntregy_get_common_key() + std::strlen("\\Software");
    return std::string("32-bit, for 32-bit and 64-bit callers alike (HKLM\\Software\\Wow6432Node") +
           below_software + " to 64-bit programs)";
}

std::string area_not_attached_reason(bool global) {
    (void)global;
    const char *debug = std::getenv("ORVENT_DEBUG_SHMEM_FILE");
    if (debug && *debug) {
        DWORD a = GetFileAttributesA(debug);
        if (a == INVALID_FILE_ATTRIBUTES)
            return std::string("ORVENT_DEBUG_SHMEM_FILE names ") + debug + ", which does not exist";
        return std::string("the saved area ") + debug + " (ORVENT_DEBUG_SHMEM_FILE) is not usable";
    }
    const char *from = "HostData";
    RawValue v = read_raw(HKEY_LOCAL_MACHINE, ntregy_get_common_key(), from);
    if (v.rc == ERROR_FILE_NOT_FOUND) {
        from = "ProductHome";
        v = read_raw(HKEY_LOCAL_MACHINE, ntregy_get_common_key(), from);
    }
    if (v.rc == ERROR_FILE_NOT_FOUND)
        return "neither HostData nor ProductHome is set (set one to the product's data folder: "
               "zcadmin param set HostData FOLDER)";
    if (v.rc != ERROR_SUCCESS)
        return std::string(from) + " cannot be read: " + error_text(static_cast<unsigned long>(v.rc));
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ)
        return std::string(from) + " is stored as " + reg_type_name(v.type) +
               ", not as a folder name (zcadmin param set " + from + " FOLDER)";
    v.data.push_back(0);
    std::string dir_text(reinterpret_cast<const char *>(v.data.data()));
    if (dir_text.empty()) return std::string(from) + " is empty (zcadmin param set " + from + " FOLDER)";
    const char *dir = dir_text.c_str();
    DWORD a = GetFileAttributesA(dir);
    if (a == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        if (e == ERROR_ACCESS_DENIED)
            return std::string("access to the folder ") + dir + " (" + from + ") is denied";
        return std::string("the folder ") + dir + " (" + from + ") is missing (create it or set " + from +
               ")";
    }
    if (!(a & FILE_ATTRIBUTE_DIRECTORY))
        return std::string(dir) + " (" + from + ") is not a folder";
    return std::string("the area in ") + dir + " (" + from +
           ") cannot be opened: access denied or the area file is damaged";
}

} // namespace zc
