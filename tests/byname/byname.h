// Calls the DLL's exports by name: LoadLibraryA("varuzav.dll") and
// GetProcAddress, as a caller that has no header would.
#pragma once
#include <windows.h>
#include <gtest/gtest.h>
#include <string>

namespace byname {

// The library loaded once for the program (from next to the test program).
HMODULE dll();

// The export's address cast to the given function type; null (and a test
// failure) when the name is not exported.
template <typename Fn>
Fn fn(const char *name) {
    FARPROC p = GetProcAddress(dll(), name);
    EXPECT_NE(p, nullptr) << "export missing: " << name;
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(p));
}

} // namespace byname
