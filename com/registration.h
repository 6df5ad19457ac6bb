// The class's registration: its DMO registration and the COM keys of the registration script.
#pragma once

#include "com/registrar.h"

// What registration needs from the system. The Windows library answers with msdmo, the registry
// and its own script resource; tests answer with their own.
class IRegistrationSystem
{
public:
    // DMORegister of the class in DMOCATEGORY_AUDIO_EFFECT, and its DMOUnregister.
    virtual HRESULT RegisterDmo() noexcept = 0;
    virtual HRESULT UnregisterDmo() noexcept = 0;
    // Runs the class's registration script in `mode`.
    virtual HRESULT RunScript(RegistrarMode mode) noexcept = 0;

protected:
    ~IRegistrationSystem() = default;
};

// DllRegisterServer: registers the DMO, then writes the COM keys. A failed DMO registration is
// returned as it is and nothing else is written, so a caller never sees success for a class it
// cannot enumerate; a failure of the script is returned too. S_OK otherwise.
HRESULT RegisterServer(IRegistrationSystem& system) noexcept;

// DllUnregisterServer: removes the DMO registration and the COM keys. Keys and registrations that
// are already gone are no failure, so it answers S_OK always.
HRESULT UnregisterServer(IRegistrationSystem& system) noexcept;

// The class's registration routine: runs `script` (`length` bytes) in `mode` with %MODULE%
// standing for `modulePath`, its apostrophes doubled because the script quotes with them.
// Returns the registrar's result, or E_POINTER for a null path.
HRESULT RunClassScript(const char* script, uint32_t length, const wchar_t* modulePath,
                       RegistrarMode mode, IRegistryBackend& registry) noexcept;
