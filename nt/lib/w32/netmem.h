// Owners for memory handed out by the network-management and LSA interfaces.
#pragma once
#include <windows.h>
#include <ntsecapi.h>
#include <lm.h>
#include "w32/handles.h"

namespace vz {

struct NetBufferTraits {
    static void *invalid() noexcept { return nullptr; }
    static bool valid(void *p) noexcept { return p != nullptr; }
    static void close(void *p) noexcept { ::NetApiBufferFree(p); }
};
using NetBuffer = Owner<void *, NetBufferTraits>;

struct LsaMemoryTraits {
    static void *invalid() noexcept { return nullptr; }
    static bool valid(void *p) noexcept { return p != nullptr; }
    static void close(void *p) noexcept { ::LsaFreeMemory(p); }
};
using LsaMemory = Owner<void *, LsaMemoryTraits>;

struct LsaHandleTraits {
    static LSA_HANDLE invalid() noexcept { return nullptr; }
    static bool valid(LSA_HANDLE h) noexcept { return h != nullptr; }
    static void close(LSA_HANDLE h) noexcept { ::LsaClose(h); }
};
using LsaPolicy = Owner<LSA_HANDLE, LsaHandleTraits>;

} // namespace vz
