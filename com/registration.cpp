// The class's registration: the order of DllRegisterServer and DllUnregisterServer and the
// replacement of the library's path.
#include "com/registration.h"

#include <memory>
#include <new>

HRESULT RegisterServer(IRegistrationSystem& system) noexcept
{
    HRESULT hr = system.RegisterDmo();
    if (FAILED(hr)) { return hr; }
    hr = system.RunScript(RegistrarMode::Register);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT UnregisterServer(IRegistrationSystem& system) noexcept
{
    // Both run whatever the other found: removing is best effort and never fails.
    (void)system.UnregisterDmo();
    (void)system.RunScript(RegistrarMode::Unregister);
    return S_OK;
}

HRESULT RunClassScript(const char* script, uint32_t length, const wchar_t* modulePath,
                       RegistrarMode mode, IRegistryBackend& registry) noexcept
{
    if (modulePath == nullptr) { return E_POINTER; }
    std::size_t chars = 1;
    for (const wchar_t* c = modulePath; *c != L'\0'; ++c) {
        chars += (*c == L'\'') ? 2 : 1;
    }
    std::unique_ptr<wchar_t[]> quoted(new (std::nothrow) wchar_t[chars]);
    if (quoted == nullptr) { return E_OUTOFMEMORY; }
    std::size_t at = 0;
    for (const wchar_t* c = modulePath; *c != L'\0'; ++c) {
        quoted[at++] = *c;
        if (*c == L'\'') { quoted[at++] = L'\''; }
    }
    quoted[at] = L'\0';
    const RegistrarReplacement module = {L"Module", quoted.get()};
    return RunRegistrarScript(script, length, &module, 1, mode, registry);
}
