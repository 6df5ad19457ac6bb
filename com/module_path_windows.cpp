// The full path of a loaded module through GetModuleFileNameW.
#include "com/module_path.h"

HRESULT ReadModulePath(HMODULE module, wchar_t* path, uint32_t capacity) noexcept
{
    if (path == nullptr) { return E_POINTER; }
    if (capacity == 0) { return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER); }
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(module, path, static_cast<DWORD>(capacity));
    // A path that fills the buffer has been cut: the call returns the capacity then, with or
    // without a terminator depending on the system's version.
    if (length == 0 || length >= capacity) {
        const DWORD error = GetLastError();
        path[0] = L'\0';
        if (length != 0) { return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER); }
        return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}
