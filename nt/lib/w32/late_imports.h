// Functions of system DLLs that Windows does not load from its KnownDLLs
// list (netapi32, mpr, userenv, comctl32, ...). A DLL that imports such a
// name statically can be given a planted copy from its own folder (a
// download folder, for an installer helper), so these are never imported:
// each one is defined in the late_*.cpp file of its DLL with the header's
// exact signature, and the definition calls the system's function, looked
// up once per process in the DLL loaded from the system directory only.
// Call sites use the plain Win32 names as usual.
//
// A function the system does not have answers as that function fails:
// ERROR_PROC_NOT_FOUND as its error code (or as the last error, for the
// BOOL and pointer results), never a crash.
#pragma once
#include <windows.h>
#include <atomic>

namespace vz {

// The system DLL `name` (L"netapi32.dll"), loaded from the system directory
// on first use and kept for the life of the process; null when it cannot be
// loaded.
HMODULE late_module(std::atomic<HMODULE> &slot, const wchar_t *name) noexcept;

// The function `proc` of that DLL, looked up once and kept in `slot`.
template <typename F>
F late_proc(std::atomic<F> &slot, std::atomic<HMODULE> &module, const wchar_t *dll,
            const char *proc) noexcept {
    F f = slot.load(std::memory_order_acquire);
    if (f) return f;
    HMODULE h = late_module(module, dll);
    f = h ? reinterpret_cast<F>(reinterpret_cast<void *>(::GetProcAddress(h, proc))) : nullptr;
    if (!f) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    slot.store(f, std::memory_order_release);
    return f;
}

} // namespace vz

// The body of a late-bound definition: NAME's system function called with
// the arguments, or FAIL returned when the system has none. DLL_SLOT is the
// file's module slot, DLL its file name.
#define VZ_LATE_CALL(DLL_SLOT, DLL, NAME, FAIL, ...)                                          \
    static std::atomic<decltype(&::NAME)> vz_late_fn{nullptr};                                 \
    decltype(&::NAME) vz_late_f = ::vz::late_proc(vz_late_fn, DLL_SLOT, DLL, #NAME);           \
    if (!vz_late_f) return FAIL;                                                              \
    return vz_late_f(__VA_ARGS__)
