// HxSorvex.dll as Windows reaches it, under Wine: its exports, regsvr32 and the keys it leaves in
// the registry (from folders named in any script too), the DMO registry's enumeration, and
// creation through CoCreateInstance and the DMO Wrapper filter, stand-alone and aggregated, with a
// golden stream through the created object.
#include "com/module_path.h"
#include "platform/platform.h"
#include "tests/support/class_registration.h"
#include "tests/support/windows_checks.h"
#include "tests/support/wine_programs.h"
#include "tools/support/media_object_golden.h"

// clang-format off
#include <dshow.h>
#include <dmodshow.h>
// clang-format on

#include <gtest/gtest.h>
#include <sorvex/sorvex.h>
#include <string>
#include <vector>

namespace
{

using namespace sorvex::golden;
using sorvex::test::ClassKeysInRegistry;
using sorvex::test::ClassListing;
using sorvex::test::DosPath;
using sorvex::test::EnumeratedNames;
using sorvex::test::kClassKey;
using sorvex::test::LoadedPath;
using sorvex::test::Narrow;
using sorvex::test::Regsvr32;

const std::wstring kLibrary = DosPath(SORVEX_LIBRARY);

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
    ExpectGoldenStream(dmo, line);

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
    sorvex::test::ExpectGoldenStreamsThroughCoCreateInstance();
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
    ExpectGoldenOutput(dmo, line);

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
