// Entry point of varuzav.dll. The run-time's start-up has constructed the
// static objects before this runs; then the library's own step, the class
// library's module state and COM on the loading thread.
#include <windows.h>
#include <objbase.h>
#include "frame/lock.h"
#include "frame/module.h"

namespace {
// Set when the attach's CoInitialize succeeded: only then does the detach
// uninitialise (a refused load gets a detach call too, and must not take
// away the loading thread's own COM initialisation).
bool g_com_initialised = false;
} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        vz::frame_process_attach();
        vz::g_module_state.instance = instance;
        vz::g_module_state.resources = instance;
        HRESULT hr = ::CoInitialize(nullptr);
        if (FAILED(hr)) return FALSE;       // S_FALSE (already initialised) is fine
        g_com_initialised = true;
        return TRUE;
    }
    case DLL_PROCESS_DETACH:
        vz::frame_process_detach();
        if (g_com_initialised) {
            g_com_initialised = false;
            ::CoUninitialize();
        }
        return TRUE;
    default:
        return TRUE;
    }
}
