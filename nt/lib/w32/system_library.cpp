// Loading system DLLs from the system directory only (no other dependency:
// the product's other modules build it in too).
#include "w32/system_library.h"
#include <cwchar>

namespace vz {

HMODULE load_system_library(const wchar_t *name, DWORD flags) noexcept {
    if (!name) return nullptr;
    HMODULE h = ::LoadLibraryExW(name, nullptr, flags | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (h || ::GetLastError() != ERROR_INVALID_PARAMETER) return h;
    // A system without the search flags: the full path in the system directory.
    wchar_t path[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    size_t len = std::wcslen(name);
    if (n + 1 + len >= MAX_PATH) return nullptr;
    path[n] = L'\\';
    std::wmemcpy(path + n + 1, name, len + 1);
    return ::LoadLibraryExW(path, nullptr, flags | LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace vz
