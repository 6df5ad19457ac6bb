// Registration in the Windows library: msdmo, the Win32 registry and the script resource.
#include "com/library_names.h"
#include "com/module.h"
#include "com/module_path.h"
#include "com/registration.h"
#include "media_object/media_object.h"

#include <memory>
#include <new>

// Writes (registering nonzero) or removes the class's registry keys from the script resource.
HRESULT RunRegistrationScript(BOOL registering) noexcept;

namespace
{

// The resource holding the registration script, of type "REGISTRY".
constexpr WORD kRegistrationScriptId = 104;
// The longest path the system hands out for a module, with its terminator.
constexpr uint32_t kMaxModulePathChars = 32768;

[[nodiscard]] HRESULT FromStatus(LONG status) noexcept
{
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

bool IsNotFound(LONG status) noexcept
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// HKEY_CLASSES_ROOT through the Win32 registry.
class CWin32Registry final : public IRegistryBackend
{
public:
    HRESULT CreateKey(const wchar_t* path) noexcept override
    {
        HKEY key = nullptr;
        const LONG status =
            RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) { RegCloseKey(key); }
        return FromStatus(status);
    }

    HRESULT SetStringValue(const wchar_t* path, const wchar_t* name,
                           const wchar_t* data) noexcept override
    {
        HKEY key = nullptr;
        LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_SET_VALUE, &key);
        if (status != ERROR_SUCCESS) { return FromStatus(status); }
        const std::size_t bytes = (wcslen(data) + 1) * sizeof(wchar_t);
        status = bytes > 0xFFFFFFFFu
                     ? ERROR_INVALID_DATA
                     : RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                      static_cast<DWORD>(bytes));
        RegCloseKey(key);
        return FromStatus(status);
    }

    HRESULT DeleteTree(const wchar_t* path) noexcept override
    {
        // With a subkey named, the key itself goes too.
        const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
        return IsNotFound(status) ? S_FALSE : FromStatus(status);
    }

    HRESULT DeleteValue(const wchar_t* path, const wchar_t* name) noexcept override
    {
        HKEY key = nullptr;
        LONG status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_SET_VALUE, &key);
        if (IsNotFound(status)) { return S_FALSE; }
        if (status != ERROR_SUCCESS) { return FromStatus(status); }
        status = RegDeleteValueW(key, name);
        RegCloseKey(key);
        return IsNotFound(status) ? S_FALSE : FromStatus(status);
    }
};

[[nodiscard]] HRESULT LastError() noexcept
{
    const DWORD error = GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// This library's module, found from an address inside it so that no state is needed.
[[nodiscard]] HRESULT ThisModule(HMODULE* module) noexcept
{
    const auto inside = reinterpret_cast<LPCWSTR>(&ThisModule);
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            inside, module)) {
        return LastError();
    }
    return S_OK;
}

// The library's full path, written into the registry as it is: a folder named in any script
// must reach InprocServer32 unchanged, or nothing can create the class.
[[nodiscard]] HRESULT ModulePath(HMODULE module, std::unique_ptr<wchar_t[]>* path) noexcept
{
    path->reset(new (std::nothrow) wchar_t[kMaxModulePathChars]);
    if (*path == nullptr) { return E_OUTOFMEMORY; }
    return ReadModulePath(module, path->get(), kMaxModulePathChars);
}

// The script resource: its bytes stay mapped for as long as the library is loaded.
[[nodiscard]] HRESULT ScriptResource(HMODULE module, const char** script, uint32_t* length) noexcept
{
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(kRegistrationScriptId), L"REGISTRY");
    if (resource == nullptr) { return LastError(); }
    HGLOBAL loaded = LoadResource(module, resource);
    if (loaded == nullptr) { return LastError(); }
    *script = static_cast<const char*>(LockResource(loaded));
    *length = SizeofResource(module, resource);
    return *script == nullptr ? E_FAIL : S_OK;
}

class CWindowsRegistration final : public IRegistrationSystem
{
public:
    HRESULT RegisterDmo() noexcept override
    {
        // One partial type each way: PCM audio; the exact formats are negotiated.
        const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
        return DMORegister(const_cast<LPWSTR>(L"" HXSORVEX_DESCRIPTION), CLSID_HxSorvex,
                           DMOCATEGORY_AUDIO_EFFECT, 0, 1, &pcm, 1, &pcm);
    }

    HRESULT UnregisterDmo() noexcept override
    {
        return DMOUnregister(CLSID_HxSorvex, DMOCATEGORY_AUDIO_EFFECT);
    }

    HRESULT RunScript(RegistrarMode mode) noexcept override
    {
        return RunRegistrationScript(mode == RegistrarMode::Register ? TRUE : FALSE);
    }
};

} // namespace

HRESULT RunRegistrationScript(BOOL registering) noexcept
{
    HMODULE module = nullptr;
    HRESULT hr = ThisModule(&module);
    if (FAILED(hr)) { return hr; }
    std::unique_ptr<wchar_t[]> path;
    hr = ModulePath(module, &path);
    if (FAILED(hr)) { return hr; }
    const char* script = nullptr;
    uint32_t length = 0;
    hr = ScriptResource(module, &script, &length);
    if (FAILED(hr)) { return hr; }
    CWin32Registry registry;
    return RunClassScript(script, length, path.get(),
                          registering ? RegistrarMode::Register : RegistrarMode::Unregister,
                          registry);
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    CWindowsRegistration system;
    return RegisterServer(system);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    CWindowsRegistration system;
    return UnregisterServer(system);
}
