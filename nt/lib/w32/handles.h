// Small RAII owners for the Win32 resources every unit uses. Each owner
// releases on every path, exceptions included; none may be copied.
#pragma once
#include <windows.h>
#include <cstdlib>
#include <utility>

namespace vz {

// Generic owner: T is the raw type, Close is the release, Invalid the empty
// value.
template <typename T, typename Traits>
class Owner {
public:
    Owner() noexcept : v_(Traits::invalid()) {}
    explicit Owner(T v) noexcept : v_(v) {}
    ~Owner() { reset(); }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
    Owner(Owner &&o) noexcept : v_(o.release()) {}
    Owner &operator=(Owner &&o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    T get() const noexcept { return v_; }
    T *put() noexcept { reset(); return &v_; }   // for out-parameters
    T release() noexcept { T v = v_; v_ = Traits::invalid(); return v; }
    void reset(T v = Traits::invalid()) noexcept {
        if (Traits::valid(v_)) Traits::close(v_);
        v_ = v;
    }
    bool valid() const noexcept { return Traits::valid(v_); }
    explicit operator bool() const noexcept { return valid(); }

private:
    T v_;
};

struct HandleTraits {           // kernel handles that use null for "none"
    static HANDLE invalid() noexcept { return nullptr; }
    static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct FileHandleTraits {       // CreateFile and friends: INVALID_HANDLE_VALUE
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::CloseHandle(h); }
};
struct FindTraits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { ::FindClose(h); }
};
// Registry keys: predefined hives are never closed.
// The predefined hives (HKEY_CLASSES_ROOT .. HKEY_DYN_DATA) are never closed.
inline bool is_predefined_hive(HKEY k) noexcept {
    LONG_PTR v = reinterpret_cast<LONG_PTR>(k);
    LONG_PTR base = reinterpret_cast<LONG_PTR>(HKEY_CLASSES_ROOT);
    return v >= base && v <= base + 0x70;
}
struct KeyTraits {
    static HKEY invalid() noexcept { return nullptr; }
    static bool valid(HKEY k) noexcept { return k != nullptr; }
    static void close(HKEY k) noexcept {
        if (!is_predefined_hive(k)) ::RegCloseKey(k);
    }
};
struct LocalTraits {            // LocalAlloc'd memory (ConvertSidToStringSid...)
    static HLOCAL invalid() noexcept { return nullptr; }
    static bool valid(HLOCAL p) noexcept { return p != nullptr; }
    static void close(HLOCAL p) noexcept { ::LocalFree(p); }
};
struct ModuleTraits {
    static HMODULE invalid() noexcept { return nullptr; }
    static bool valid(HMODULE m) noexcept { return m != nullptr; }
    static void close(HMODULE m) noexcept { ::FreeLibrary(m); }
};
struct ViewTraits {
    static void *invalid() noexcept { return nullptr; }
    static bool valid(void *p) noexcept { return p != nullptr; }
    static void close(void *p) noexcept { ::UnmapViewOfFile(p); }
};
struct EventLogTraits {
    static HANDLE invalid() noexcept { return nullptr; }
    static bool valid(HANDLE h) noexcept { return h != nullptr; }
    static void close(HANDLE h) noexcept { ::DeregisterEventSource(h); }
};

using Handle = Owner<HANDLE, HandleTraits>;
using FileHandle = Owner<HANDLE, FileHandleTraits>;
using FindHandle = Owner<HANDLE, FindTraits>;
using Key = Owner<HKEY, KeyTraits>;
using LocalMem = Owner<HLOCAL, LocalTraits>;
using Module = Owner<HMODULE, ModuleTraits>;
using View = Owner<void *, ViewTraits>;
using EventSource = Owner<HANDLE, EventLogTraits>;

// Memory from malloc/new[] style allocation of raw bytes (SIDs, token info).
struct HeapTraits {
    static void *invalid() noexcept { return nullptr; }
    static bool valid(void *p) noexcept { return p != nullptr; }
    static void close(void *p) noexcept { ::free(p); }
};
using HeapMem = Owner<void *, HeapTraits>;

// A SID built by AllocateAndInitializeSid.
struct AllocatedSidTraits {
    static PSID invalid() noexcept { return nullptr; }
    static bool valid(PSID p) noexcept { return p != nullptr; }
    static void close(PSID p) noexcept { ::FreeSid(p); }
};
using AllocatedSid = Owner<PSID, AllocatedSidTraits>;

// Holds a critical section entered for the life of the scope.
class CritLock {
public:
    explicit CritLock(CRITICAL_SECTION &cs) noexcept : cs_(cs) { ::EnterCriticalSection(&cs_); }
    ~CritLock() { ::LeaveCriticalSection(&cs_); }
    CritLock(const CritLock &) = delete;
    CritLock &operator=(const CritLock &) = delete;
private:
    CRITICAL_SECTION &cs_;
};

// Holds an SRW lock exclusively for the life of the scope.
class SrwExclusive {
public:
    explicit SrwExclusive(SRWLOCK &l) noexcept : l_(l) { ::AcquireSRWLockExclusive(&l_); }
    ~SrwExclusive() { ::ReleaseSRWLockExclusive(&l_); }
    SrwExclusive(const SrwExclusive &) = delete;
    SrwExclusive &operator=(const SrwExclusive &) = delete;
private:
    SRWLOCK &l_;
};

// Keeps GetLastError() across a scope's cleanup.
class PreserveLastError {
public:
    PreserveLastError() noexcept : e_(::GetLastError()) {}
    ~PreserveLastError() { ::SetLastError(e_); }
private:
    DWORD e_;
};

} // namespace vz
