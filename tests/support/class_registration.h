// The registry keys and values the class's registration writes, as listing lines: "path" for a
// key, "path @ = data" for its default value, "path name = data" for a named one.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace sorvex::test
{

inline constexpr wchar_t kClassKey[] = L"CLSID\\{7c5e91d4-2f3b-4a6e-9d17-5b8c0e4f6a21}";

// The keys and values of the class's registration for a library at `path`, sorted.
inline std::vector<std::wstring> ClassListing(const std::wstring& path)
{
    const std::wstring clsid = L"{7c5e91d4-2f3b-4a6e-9d17-5b8c0e4f6a21}";
    const std::wstring key = kClassKey;
    std::vector<std::wstring> lines = {
        L"DMO.HxSorvex.1",
        L"DMO.HxSorvex.1 @ = CHxSorvex Class",
        L"DMO.HxSorvex.1\\CLSID",
        L"DMO.HxSorvex.1\\CLSID @ = " + clsid,
        L"DMO.HxSorvex",
        L"DMO.HxSorvex @ = CHxSorvex Class",
        L"DMO.HxSorvex\\CLSID",
        L"DMO.HxSorvex\\CLSID @ = " + clsid,
        L"DMO.HxSorvex\\CurVer",
        L"DMO.HxSorvex\\CurVer @ = DMO.HxSorvex.1",
        L"CLSID",
        key,
        key + L" @ = CHxSorvex Class",
        key + L"\\ProgID",
        key + L"\\ProgID @ = DMO.HxSorvex.1",
        key + L"\\VersionIndependentProgID",
        key + L"\\VersionIndependentProgID @ = DMO.HxSorvex",
        key + L"\\InprocServer32",
        key + L"\\InprocServer32 @ = " + path,
        key + L"\\InprocServer32 ThreadingModel = Both",
    };
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace sorvex::test
