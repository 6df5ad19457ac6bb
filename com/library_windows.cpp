// The Windows library's attach and detach, as the system's notifications reach DllMain.
#include "com/module.h"

// C linkage: the runtime's start-up code calls DllMain by that name, and mingw-w64 would
// otherwise link its own empty one.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        ModuleAttach();
        // Nothing here depends on threads; the notifications would only cost every new thread.
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        ModuleDetach();
        break;
    default:
        break;
    }
    return TRUE;
}
