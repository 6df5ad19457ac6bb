// The registrar: writes and removes registry keys from a registration script.
#pragma once

#include "platform/platform.h"

// The part of a registry the registrar works on: keys named by their path below
// HKEY_CLASSES_ROOT, parts separated by backslashes, matched without regard to case. The library
// passes the Win32 registry; tests pass one held in memory.
class IRegistryBackend
{
public:
    // Creates the key and any missing keys above it; an existing key is S_OK.
    virtual HRESULT CreateKey(const wchar_t* path) noexcept = 0;
    // Writes a string value into an existing key; an empty name is the key's default value.
    virtual HRESULT SetStringValue(const wchar_t* path, const wchar_t* name,
                                   const wchar_t* data) noexcept = 0;
    // Deletes the key with every key and value below it; S_FALSE when there is no such key.
    virtual HRESULT DeleteTree(const wchar_t* path) noexcept = 0;
    // Deletes one named value of a key; S_FALSE when there is no such key or value.
    virtual HRESULT DeleteValue(const wchar_t* path, const wchar_t* name) noexcept = 0;

protected:
    ~IRegistryBackend() = default;
};

// One %NAME% of the script and the text it stands for; the name matches without regard to case.
// The value is put in before the script is read, so apostrophes in it must already be doubled
// when it lands inside a quoted string.
struct RegistrarReplacement {
    const wchar_t* name;
    const wchar_t* value;
};

enum class RegistrarMode { Register, Unregister };

// Runs a registration script of `length` bytes of 8-bit text against `registry`.
//
// The script syntax: `HKCR { ... }` (or HKEY_CLASSES_ROOT) holding keys; a key is
// `[NoRemove | ForceRemove] name [= s 'data'] [{ ... }]`, where the braces hold its subkeys and
// its named values `val name = s 'data'`. Names are bare words or quoted; strings are quoted with
// apostrophes, a doubled apostrophe standing for one. Tokens are separated by white space.
// %NAME% is replaced from `replacements` everywhere, %% is one percent sign.
//
// Registering creates every key and writes its values, deleting a ForceRemove key with all its
// contents first. Unregistering deletes every key the script names with all its contents, except
// NoRemove keys, which are only descended into (their named values are deleted). A key that is
// already gone is no failure.
//
// The whole script is read before anything is written: a script not in the syntax, or naming an
// unknown replacement, gives E_INVALIDARG and leaves the registry untouched. Otherwise the result
// is S_OK, E_OUTOFMEMORY, or the first failure of the registry, at which the run stops.
HRESULT RunRegistrarScript(const char* script, uint32_t length,
                           const RegistrarReplacement* replacements, uint32_t replacementCount,
                           RegistrarMode mode, IRegistryBackend& registry) noexcept;
