// What the Wine suites read back from the system about HxSorvex.dll: the class's keys under
// HKEY_CLASSES_ROOT, the DMO registry's entries, the version resource, and the golden streams
// decoded by an object CoCreateInstance makes.
#pragma once

#include "platform/platform.h"
#include "tests/support/class_registration.h"
#include "tests/support/golden_checks.h"
#include "tools/support/media_object_golden.h"

#include <algorithm>
#include <cwchar>
#include <gtest/gtest.h>
#include <sorvex/sorvex.h>
#include <string>
#include <vector>

namespace sorvex::test
{

// UTF-8 for failure messages, so that a path in any script reads as it is.
inline std::string Narrow(const std::wstring& text)
{
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) { return std::string(); }
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}

// The key `path` below HKEY_CLASSES_ROOT and everything under it, as listing lines.
inline void ListTree(const std::wstring& path, std::vector<std::wstring>* lines)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    lines->push_back(path);
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameChars = 16384;
        BYTE data[65536];
        DWORD dataBytes = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameChars, nullptr, &type, data, &dataBytes) !=
            ERROR_SUCCESS) {
            break;
        }
        const std::wstring shown = nameChars == 0 ? L"@" : std::wstring(name, nameChars);
        std::wstring text;
        if (type == REG_SZ) {
            text.assign(reinterpret_cast<const wchar_t*>(data), dataBytes / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') {
                text.pop_back();
            }
        } else {
            text = L"<type " + std::to_wstring(type) + L">"; // every value must be a string
        }
        lines->push_back(path + L" " + shown + L" = " + text);
    }
    std::vector<std::wstring> subkeys;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameChars = 256;
        if (RegEnumKeyExW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        subkeys.emplace_back(name, nameChars);
    }
    RegCloseKey(key);
    for (const std::wstring& subkey : subkeys) {
        ListTree(path + L"\\" + subkey, lines);
    }
}

inline bool KeyExists(HKEY root, const wchar_t* path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) { return false; }
    RegCloseKey(key);
    return true;
}

// What registration can have written: the three trees of the class, and CLSID itself.
inline std::vector<std::wstring> ClassKeysInRegistry()
{
    std::vector<std::wstring> lines;
    ListTree(L"DMO.HxSorvex.1", &lines);
    ListTree(L"DMO.HxSorvex", &lines);
    if (KeyExists(HKEY_CLASSES_ROOT, L"CLSID")) { lines.push_back(L"CLSID"); }
    ListTree(kClassKey, &lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The names DMOEnum lists in the audio-effect category under the class identifier.
inline std::vector<std::wstring> EnumeratedNames()
{
    std::vector<std::wstring> names;
    IEnumDMO* enumerator = nullptr;
    if (FAILED(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr,
                       &enumerator))) {
        ADD_FAILURE() << "DMOEnum failed";
        return names;
    }
    CLSID clsid{};
    WCHAR* name = nullptr;
    DWORD fetched = 0;
    while (enumerator->Next(1, &clsid, &name, &fetched) == S_OK && fetched == 1) {
        if (IsEqualGUID(clsid, CLSID_HxSorvex)) { names.emplace_back(name); }
        CoTaskMemFree(name);
    }
    enumerator->Release();
    return names;
}

// A loaded module's full path, through a buffer that takes any.
inline std::wstring LoadedPath(HMODULE module)
{
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

// Every golden stream through an object that CoCreateInstance makes from the registered library,
// compared with the digests the Linux build's suites check too.
inline void ExpectGoldenStreamsThroughCoCreateInstance()
{
    using namespace sorvex::golden;
    const std::vector<StreamGolden> golden =
        ReadStreamGolden(std::string(SORVEX_TEST_DATA_DIR) + "/media_object_golden.txt");
    ASSERT_EQ(golden.size(), StreamCases().size());
    for (const StreamGolden& line : golden) {
        IMediaObject* dmo = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_HxSorvex, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                   reinterpret_cast<void**>(&dmo)),
                  S_OK);
        ExpectGoldenStream(dmo, line);
    }
}

// A library's version resource as Explorer and installers read it.
struct VersionResource {
    bool found = false;
    DWORD fileVersionMS = 0;
    DWORD fileVersionLS = 0;
    DWORD productVersionMS = 0;
    DWORD productVersionLS = 0;
    DWORD fileType = 0;
    std::wstring fileDescription;
    std::wstring fileVersion;
    std::wstring productVersion;
    std::wstring originalFilename;
    std::wstring legalCopyright;
};

inline VersionResource ReadVersionResource(const std::wstring& path)
{
    VersionResource resource;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) { return resource; }
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) { return resource; }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
        return resource;
    }
    resource.found = true;
    resource.fileVersionMS = fixed->dwFileVersionMS;
    resource.fileVersionLS = fixed->dwFileVersionLS;
    resource.productVersionMS = fixed->dwProductVersionMS;
    resource.productVersionLS = fixed->dwProductVersionLS;
    resource.fileType = fixed->dwFileType;

    // The strings live under the language and code page the translation table names first.
    WORD* translation = nullptr;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < 2 * sizeof(WORD)) {
        return resource;
    }
    wchar_t prefix[40];
    std::swprintf(prefix, 40, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring query = std::wstring(prefix) + name;
        if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value),
                            &chars) ||
            value == nullptr) {
            return std::wstring();
        }
        return std::wstring(value);
    };
    resource.fileDescription = text(L"FileDescription");
    resource.fileVersion = text(L"FileVersion");
    resource.productVersion = text(L"ProductVersion");
    resource.originalFilename = text(L"OriginalFilename");
    resource.legalCopyright = text(L"LegalCopyright");
    return resource;
}

// Checks the version resource of the library at `path` against the project version `version`
// ("0.1", "1.2.3"): the four numbers of the fixed part, the strings, the description, the name and
// the copyright line.
inline void ExpectProjectVersion(const std::wstring& path, const char* version)
{
    SCOPED_TRACE(Narrow(path));
    DWORD numbers[4] = {};
    int count = 0;
    for (const char* c = version; *c != '\0' && count < 4; ++c) {
        if (*c == '.') {
            ++count;
        } else {
            numbers[count] = numbers[count] * 10 + static_cast<DWORD>(*c - '0');
        }
    }
    const VersionResource resource = ReadVersionResource(path);
    ASSERT_TRUE(resource.found) << "no version resource";
    EXPECT_EQ(resource.fileVersionMS, numbers[0] << 16 | numbers[1]);
    EXPECT_EQ(resource.fileVersionLS, numbers[2] << 16 | numbers[3]);
    EXPECT_EQ(resource.productVersionMS, resource.fileVersionMS);
    EXPECT_EQ(resource.productVersionLS, resource.fileVersionLS);
    EXPECT_EQ(resource.fileType, static_cast<DWORD>(VFT_DLL));
    const std::wstring text(version, version + std::char_traits<char>::length(version));
    EXPECT_EQ(resource.fileVersion, text);
    EXPECT_EQ(resource.productVersion, text);
    EXPECT_EQ(resource.fileDescription, L"Halcyte Sorvex Decoder");
    EXPECT_EQ(resource.originalFilename, L"HxSorvex.dll");
    EXPECT_EQ(resource.legalCopyright.rfind(L"Copyright", 0), 0u)
        << Narrow(resource.legalCopyright);
}

} // namespace sorvex::test
