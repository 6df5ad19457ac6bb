// HxSorvex.dll as Windows reaches it, under Wine: its exports, regsvr32 and the keys it leaves in
// the registry (from folders named in any script too), the DMO registry's enumeration, and
// creation through CoCreateInstance and the DMO Wrapper filter, stand-alone and aggregated, with a
// golden stream through the created object.
#include "com/module_path.h"
#include "platform/platform.h"
#include "tests/support/class_registration.h"
#include "tests/support/media_object_golden.h"
#include "tests/support/wine_programs.h"

// clang-format off
#include <dshow.h>
#include <dmodshow.h>
// clang-format on

#include <cinttypes>
#include <cstdio>
#include <gtest/gtest.h>
#include <sorvex/sorvex.h>
#include <string>
#include <vector>

namespace
{

using namespace sorvex::golden;
using sorvex::test::ClassListing;
using sorvex::test::DosPath;
using sorvex::test::kClassKey;
using sorvex::test::Regsvr32;

const std::wstring kLibrary = DosPath(SORVEX_LIBRARY);

// UTF-8 for failure messages, so that a path in any script reads as it is.
std::string Narrow(const std::wstring& text)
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
void ListTree(const std::wstring& path, std::vector<std::wstring>* lines)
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

bool KeyExists(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// What registration can have written: the three trees of the class, and CLSID itself.
std::vector<std::wstring> ClassKeysInRegistry()
{
    std::vector<std::wstring> lines;
    ListTree(L"DMO.HxSorvex.1", &lines);
    ListTree(L"DMO.HxSorvex", &lines);
    if (KeyExists(L"CLSID")) { lines.push_back(L"CLSID"); }
    ListTree(kClassKey, &lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The names DMOEnum lists in the audio-effect category under the class identifier.
std::vector<std::wstring> EnumeratedNames()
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

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

// An entry point without arguments, found by name.
EntryPoint Entry(HMODULE module, const char* name)
{
    // Through void*: FARPROC's own type says nothing about the function's.
    return reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Each test registers what it needs and leaves the registry as it found it; the tests of this
// suite share the prefix's registry, so ctest runs them one at a time.
class WindowsLibrary : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override
    {
        Regsvr32(kLibrary, true);
        CoUninitialize();
    }
};

} // namespace

TEST_F(WindowsLibrary, ExportsItsEntryPointsByNameAtOrdinalsOneToFour)
{
    HMODULE module = LoadLibraryW(kLibrary.c_str());
    ASSERT_NE(module, nullptr) << Narrow(kLibrary);
    const char* names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                           "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 4; ++ordinal) {
        SCOPED_TRACE(names[ordinal - 1]);
        const FARPROC byName = GetProcAddress(module, names[ordinal - 1]);
        EXPECT_NE(byName, nullptr);
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), byName);
    }
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(5)), nullptr);
    FreeLibrary(module);
}

TEST_F(WindowsLibrary, Regsvr32WritesExactlyTheClassKeysAndRemovesThemAgain)
{
    // The build's library, and copies whose paths need the registrar's quoting.
    const std::wstring copies = DosPath(SORVEX_TEST_WORK_DIR);
    CreateDirectoryW(copies.c_str(), nullptr);
    const std::wstring quoted = copies + L"\\o'brien's";
    const std::wstring percent = copies + L"\\100% sure";
    for (const std::wstring& directory : {quoted, percent}) {
        CreateDirectoryW(directory.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(kLibrary.c_str(), (directory + L"\\HxSorvex.dll").c_str(), FALSE));
    }
    const std::vector<std::wstring> libraries = {kLibrary, quoted + L"\\HxSorvex.dll",
                                                 percent + L"\\HxSorvex.dll"};
    const std::vector<std::wstring> unregistered = {L"CLSID"};
    for (const std::wstring& library : libraries) {
        SCOPED_TRACE(Narrow(library));
        ASSERT_EQ(Regsvr32(library, false), 0);
        EXPECT_EQ(ClassKeysInRegistry(), ClassListing(library));
        EXPECT_EQ(EnumeratedNames(), std::vector<std::wstring>{L"Halcyte Sorvex Decoder"});

        ASSERT_EQ(Regsvr32(library, true), 0);
        EXPECT_EQ(ClassKeysInRegistry(), unregistered) << "everything but CLSID is removed";
        EXPECT_TRUE(EnumeratedNames().empty()) << "the DMO registration is removed too";
        // With nothing left to remove, unregistering still succeeds.
        EXPECT_EQ(Regsvr32(library, true), 0);
    }
}

namespace
{

// The InprocServer32 default value as RegQueryValueExW reads it back; empty when there is none
// or it is not a string.
std::wstring RegisteredServerPath()
{
    const std::wstring path = std::wstring(kClassKey) + L"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::wstring();
    }
    std::wstring value;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &bytes) == ERROR_SUCCESS) {
            value = data.data();
        }
    }
    RegCloseKey(key);
    return value;
}

// A loaded module's full path, through a buffer that takes any.
std::wstring LoadedPath(HMODULE module)
{
    std::vector<wchar_t> path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

// A folder the library is installed in, named in a script of its own.
struct FolderCase {
    const wchar_t* folder;
    const char* name;
};

void PrintTo(const FolderCase& folderCase, std::ostream* out)
{
    *out << folderCase.name;
}

class WindowsLibraryFolder : public WindowsLibrary, public ::testing::WithParamInterface<FolderCase>
{
};

} // namespace

TEST_P(WindowsLibraryFolder, RegistersItsPathAsItIsAndIsCreatedFromThere)
{
    const std::wstring work = DosPath(SORVEX_TEST_WORK_DIR);
    CreateDirectoryW(work.c_str(), nullptr);
    const std::wstring directory = work + L"\\" + GetParam().folder;
    CreateDirectoryW(directory.c_str(), nullptr);
    const std::wstring library = directory + L"\\HxSorvex.dll";
    ASSERT_TRUE(CopyFileW(kLibrary.c_str(), library.c_str(), FALSE)) << Narrow(library);

    ASSERT_EQ(Regsvr32(library, false), 0);
    const std::wstring registered = RegisteredServerPath();
    EXPECT_EQ(registered, library) << "registered " << Narrow(registered);
    EXPECT_EQ(ClassKeysInRegistry(), ClassListing(library));
    EXPECT_EQ(EnumeratedNames(), std::vector<std::wstring>{L"Halcyte Sorvex Decoder"});

    // Created through the registry, the object comes from the copy in that folder and decodes.
    IMediaObject* dmo = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_HxSorvex, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                               reinterpret_cast<void**>(&dmo)),
              S_OK);
    const HMODULE module = GetModuleHandleW(L"HxSorvex.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(LoadedPath(module), library) << "loaded " << Narrow(LoadedPath(module));
    const StreamGolden line =
        ReadStreamGolden(std::string(SORVEX_TEST_DATA_DIR) + "/media_object_golden.txt").at(0);
    std::vector<uint8_t> output;
    std::string where;
    EXPECT_EQ(RunStream(dmo, line.c, StreamInput(line.c), &output, &where), S_OK) << where;
    EXPECT_EQ(Digest(output), line.digest);
    EXPECT_EQ(dmo->Release(), 0u);

    // As a DirectShow graph reaches it: the DMO Wrapper filter creates it by its identifier.
    IBaseFilter* wrapper = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, reinterpret_cast<void**>(&wrapper)),
              S_OK);
    IDMOWrapperFilter* init = nullptr;
    ASSERT_EQ(wrapper->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&init)),
              S_OK);
    EXPECT_EQ(init->Init(CLSID_HxSorvex, DMOCATEGORY_AUDIO_EFFECT), S_OK);
    init->Release();
    wrapper->Release();

    ASSERT_EQ(Regsvr32(library, true), 0);
    EXPECT_EQ(ClassKeysInRegistry(), std::vector<std::wstring>{L"CLSID"});
    EXPECT_TRUE(EnumeratedNames().empty());
    IMediaObject* gone = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_HxSorvex, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                               reinterpret_cast<void**>(&gone)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(gone, nullptr);
}

// Folder names outside the ANSI code page (Japanese, Cyrillic) and inside it (Latin-1).
INSTANTIATE_TEST_SUITE_P(Folders, WindowsLibraryFolder,
                         ::testing::Values(FolderCase{L"日本語フォルダ", "Japanese"},
                                           FolderCase{L"Кириллица", "Cyrillic"},
                                           FolderCase{L"Café Müller ñ", "Latin1"}),
                         [](const ::testing::TestParamInfo<FolderCase>& test) {
                             return std::string(test.param.name);
                         });

TEST_F(WindowsLibrary, ModulePathThatDoesNotFitIsAnErrorNotACutPath)
{
    HMODULE module = LoadLibraryW(kLibrary.c_str());
    ASSERT_NE(module, nullptr) << Narrow(kLibrary);
    const std::wstring full = LoadedPath(module);
    ASSERT_FALSE(full.empty());
    const auto fits = static_cast<uint32_t>(full.size() + 1);
    std::vector<wchar_t> path(fits + 8, L'#');
    EXPECT_EQ(ReadModulePath(module, path.data(), fits), S_OK);
    EXPECT_EQ(std::wstring(path.data()), full);

    const HRESULT tooSmall = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    for (const uint32_t capacity : {fits - 1, fits / 2, 1u, 0u}) {
        SCOPED_TRACE(capacity);
        std::fill(path.begin(), path.end(), L'#');
        EXPECT_EQ(ReadModulePath(module, path.data(), capacity), tooSmall);
        if (capacity > 0) { EXPECT_EQ(path[0], L'\0') << "no cut path is left behind"; }
        EXPECT_EQ(path[capacity], L'#') << "nothing is written past the capacity";
    }
    FreeLibrary(module);
}

TEST_F(WindowsLibrary, DmoRegistryListsTheDecoderWithItsPartialTypes)
{
    ASSERT_EQ(Regsvr32(kLibrary, false), 0);

    // Asked for by PCM input, as a host looking for a PCM audio effect does.
    const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    IEnumDMO* enumerator = nullptr;
    ASSERT_EQ(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, 0, 1, &pcm, 1, &pcm, &enumerator), S_OK);
    bool found = false;
    CLSID clsid{};
    WCHAR* name = nullptr;
    DWORD fetched = 0;
    while (enumerator->Next(1, &clsid, &name, &fetched) == S_OK && fetched == 1) {
        if (IsEqualGUID(clsid, CLSID_HxSorvex)) {
            found = true;
            EXPECT_EQ(std::wstring(name), L"Halcyte Sorvex Decoder");
        }
        CoTaskMemFree(name);
    }
    enumerator->Release();
    EXPECT_TRUE(found);

    DMO_PARTIAL_MEDIATYPE inputs[4] = {};
    DMO_PARTIAL_MEDIATYPE outputs[4] = {};
    ULONG inputCount = 0;
    ULONG outputCount = 0;
    ASSERT_EQ(DMOGetTypes(CLSID_HxSorvex, 4, &inputCount, inputs, 4, &outputCount, outputs), S_OK);
    ASSERT_EQ(inputCount, 1u);
    ASSERT_EQ(outputCount, 1u);
    for (const DMO_PARTIAL_MEDIATYPE& type : {inputs[0], outputs[0]}) {
        EXPECT_TRUE(IsEqualGUID(type.type, MEDIATYPE_Audio));
        EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_PCM));
    }
    WCHAR registeredName[80] = {};
    ASSERT_EQ(DMOGetName(CLSID_HxSorvex, registeredName), S_OK);
    EXPECT_EQ(std::wstring(registeredName), L"Halcyte Sorvex Decoder");
}

TEST_F(WindowsLibrary, UnregisteringWhatWasNeverRegisteredSucceeds)
{
    HMODULE module = LoadLibraryW(kLibrary.c_str());
    ASSERT_NE(module, nullptr);
    const EntryPoint unregister = Entry(module, "DllUnregisterServer");
    ASSERT_NE(unregister, nullptr);
    EXPECT_EQ(unregister(), S_OK);
    EXPECT_EQ(unregister(), S_OK);
    FreeLibrary(module);
}

TEST_F(WindowsLibrary, CoCreateInstanceDecodesTheGoldenStreams)
{
    ASSERT_EQ(Regsvr32(kLibrary, false), 0);
    const std::vector<StreamGolden> golden =
        ReadStreamGolden(std::string(SORVEX_TEST_DATA_DIR) + "/media_object_golden.txt");
    ASSERT_EQ(golden.size(), StreamCases().size());
    for (const StreamGolden& line : golden) {
        SCOPED_TRACE(::testing::Message()
                     << line.c.bits << " bits, " << line.c.rateHz << " Hz, mode " << line.c.mode);
        IMediaObject* dmo = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_HxSorvex, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                   reinterpret_cast<void**>(&dmo)),
                  S_OK);
        std::vector<uint8_t> output;
        std::string where;
        EXPECT_EQ(RunStream(dmo, line.c, StreamInput(line.c), &output, &where), S_OK) << where;
        EXPECT_EQ(dmo->Release(), 0u);
        EXPECT_EQ(output.size(), line.outputBytes);
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIx64, Digest(output));
        EXPECT_EQ(Digest(output), line.digest) << "delivered digest " << text;
    }
    // The object came from the registered library, not from anything linked into this test.
    EXPECT_NE(GetModuleHandleW(L"HxSorvex.dll"), nullptr);
}

namespace
{

// An outer object that aggregates the media object: it counts its own references and hands every
// other interface to the inner one, as a filter wrapping a DMO does.
class COuter : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) { return E_POINTER; }
        if (IsEqualGUID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner == nullptr) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return inner->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count); }

    IUnknown* inner = nullptr;
    long count = 1;
};

} // namespace

TEST_F(WindowsLibrary, CoCreateInstanceAggregatesUnderAnOuterObject)
{
    ASSERT_EQ(Regsvr32(kLibrary, false), 0);
    COuter outer;
    // Aggregation asks for IUnknown; anything else is refused.
    IMediaObject* refused = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_HxSorvex, &outer, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                               reinterpret_cast<void**>(&refused)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    ASSERT_EQ(CoCreateInstance(CLSID_HxSorvex, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner)),
              S_OK);
    EXPECT_EQ(outer.count, 1) << "the inner object does not count on the outer one";

    IMediaObject* dmo = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IMediaObject, reinterpret_cast<void**>(&dmo)), S_OK);
    EXPECT_EQ(outer.count, 2) << "interfaces of the inner object count on the outer one";
    IUnknown* identity = nullptr;
    ASSERT_EQ(dmo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer)) << "the identity is the outer object";
    identity->Release();

    // The aggregated object decodes like the stand-alone one.
    const StreamGolden line =
        ReadStreamGolden(std::string(SORVEX_TEST_DATA_DIR) + "/media_object_golden.txt").at(0);
    std::vector<uint8_t> output;
    std::string where;
    EXPECT_EQ(RunStream(dmo, line.c, StreamInput(line.c), &output, &where), S_OK) << where;
    EXPECT_EQ(Digest(output), line.digest);

    dmo->Release();
    EXPECT_EQ(outer.count, 1);
    EXPECT_EQ(outer.inner->Release(), 0u);
    outer.inner = nullptr;
}

TEST_F(WindowsLibrary, CanUnloadOnceEveryObjectAndFactoryIsReleased)
{
    ASSERT_EQ(Regsvr32(kLibrary, false), 0);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_HxSorvex, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    HMODULE module = GetModuleHandleW(L"HxSorvex.dll");
    ASSERT_NE(module, nullptr);
    const EntryPoint canUnload = Entry(module, "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE) << "a client holds the factory";

    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE) << "an object is alive";
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(canUnload(), S_OK);
}
