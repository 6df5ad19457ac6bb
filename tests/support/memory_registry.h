// CMemoryRegistry: a registry backend held in memory, with a listing of its contents and a
// failure on demand.
#pragma once

#include "com/registrar.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace sorvex::test
{

// The code a failing call returns: ERROR_ACCESS_DENIED as an HRESULT, distinct from the
// registrar's own codes.
constexpr HRESULT kRegistryDenied = static_cast<HRESULT>(0x80070005u);

// Keys and value names match without regard to case, as in the Windows registry; listings show
// the case they were written with.
class CMemoryRegistry : public IRegistryBackend
{
public:
    HRESULT CreateKey(const wchar_t* path) noexcept override
    {
        if (Fails()) { return kRegistryDenied; }
        std::wstring part;
        for (const wchar_t* c = path;; ++c) {
            if (*c == L'\\' || *c == L'\0') {
                keys.emplace(Fold(part), Key{part, {}});
                if (*c == L'\0') { break; }
            }
            part += *c;
        }
        return S_OK;
    }

    HRESULT SetStringValue(const wchar_t* path, const wchar_t* name,
                           const wchar_t* data) noexcept override
    {
        if (Fails()) { return kRegistryDenied; }
        auto key = keys.find(Fold(path));
        if (key == keys.end()) { return kFileNotFound; }
        key->second.values[Fold(name)] = {name, data};
        return S_OK;
    }

    HRESULT DeleteTree(const wchar_t* path) noexcept override
    {
        if (Fails()) { return kRegistryDenied; }
        const std::wstring folded = Fold(path);
        if (keys.erase(folded) == 0) { return S_FALSE; }
        const std::wstring below = folded + L'\\';
        for (auto key = keys.lower_bound(below);
             key != keys.end() && key->first.compare(0, below.size(), below) == 0;) {
            key = keys.erase(key);
        }
        return S_OK;
    }

    HRESULT DeleteValue(const wchar_t* path, const wchar_t* name) noexcept override
    {
        if (Fails()) { return kRegistryDenied; }
        auto key = keys.find(Fold(path));
        if (key == keys.end()) { return S_FALSE; }
        return key->second.values.erase(Fold(name)) == 0 ? S_FALSE : S_OK;
    }

    // One line per key ("path") and one per value ("path @ = data" for the default value,
    // "path name = data" otherwise), sorted.
    std::vector<std::wstring> Listing() const
    {
        std::vector<std::wstring> lines;
        for (const auto& [folded, key] : keys) {
            lines.push_back(key.path);
            for (const auto& [foldedName, value] : key.values) {
                const std::wstring name = value.first.empty() ? L"@" : value.first;
                lines.push_back(key.path + L' ' + name + L" = " + value.second);
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    bool HasKey(const std::wstring& path) const { return keys.count(Fold(path)) != 0; }

    // The next `calls` changes succeed, the one after fails with kRegistryDenied.
    void FailAfter(int calls) { callsBeforeFailure = calls; }
    // Changes asked for so far, failed ones included.
    int changeCount = 0;

private:
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
    static constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

    struct Key {
        std::wstring path;
        std::map<std::wstring, std::pair<std::wstring, std::wstring>> values;
    };

    static std::wstring Fold(std::wstring text)
    {
        for (wchar_t& c : text) {
            if (c >= L'A' && c <= L'Z') { c = static_cast<wchar_t>(c - L'A' + L'a'); }
        }
        return text;
    }

    bool Fails()
    {
        ++changeCount;
        return callsBeforeFailure >= 0 && callsBeforeFailure-- == 0;
    }

    std::map<std::wstring, Key> keys;
    int callsBeforeFailure = -1;
};

} // namespace sorvex::test
