// Entry point of varuzav.dll. The run-time's start-up has constructed the
// static objects before this runs; then the library's own step, the class
// library's module state and COM on the loading thread.
#include <windows.h>
#include <objbase.h>
#include "frame/lock.h"
#include "frame/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH: {
        vz::frame_process_attach();
        vz::g_module_state.instance = instance;
        vz::g_module_state.resources = instance;
        HRESULT hr = ::CoInitialize(nullptr);
        if (FAILED(hr)) return FALSE;       // S_FALSE (already initialised) is fine
        return TRUE;
    }
    case DLL_PROCESS_DETACH:
        vz::frame_process_detach();
        ::CoUninitialize();
        return TRUE;
    default:
        return TRUE;
    }
}
