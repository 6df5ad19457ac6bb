// Helpers of the library tests, which reach the media object as a host does: libsorvex.so (or
// its test build) loaded with dlopen, its entry points found with dlsym, and only
// <sorvex/sorvex.h> for the records and identifiers.
#pragma once

#include "tests/support/interface_checks.h"
#include "tools/support/pcm_wave_format.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sorvex/sorvex.h>
#include <string>
#include <vector>

namespace sorvex::test
{

// The library under test, loaded privately and unloaded when this goes, so each test starts from
// a freshly attached module. The test build adds hooks; in the plain build they are null.
class CLibrary
{
public:
    explicit CLibrary(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr) {
            ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
            return;
        }
        Find("DllGetClassObject", &getClassObject);
        Find("DllCanUnloadNow", &canUnloadNow);
        Find("MoInitMediaType", &initMediaType);
        Find("MoFreeMediaType", &freeMediaType);
        Find("MoCopyMediaType", &copyMediaType);
        Find("MoCreateMediaType", &createMediaType);
        Find("MoDeleteMediaType", &deleteMediaType);
        Find("MoDuplicateMediaType", &duplicateMediaType);
        Find("SorvexTestModuleLockCount", &moduleLockCount);
        Find("SorvexTestLiveObjectAllocations", &liveObjectAllocations);
        Find("SorvexTestFailObjectAllocationAfter", &failObjectAllocationAfter);
        Find("SorvexTestFailMarshalerCreations", &failMarshalerCreations);
        Find("SorvexTestFailTaskMemAllocations", &failTaskMemAllocations);
    }
    ~CLibrary()
    {
        if (handle != nullptr) { dlclose(handle); }
    }
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    bool Loaded() const { return handle != nullptr; }
    void* Symbol(const char* name) const
    {
        return handle == nullptr ? nullptr : dlsym(handle, name);
    }
    bool HasTestHooks() const { return moduleLockCount != nullptr; }

    // The class factory, with the reference DllGetClassObject gave.
    IClassFactory* Factory()
    {
        void* out = nullptr;
        EXPECT_EQ(getClassObject(CLSID_HxSorvex, IID_IClassFactory, &out), S_OK);
        return static_cast<IClassFactory*>(out);
    }

    // A stand-alone object through the factory, asked for iid; the factory is released again.
    template <class I> I* Create(const IID& iid)
    {
        IClassFactory* factory = Factory();
        void* out = nullptr;
        if (factory != nullptr) {
            EXPECT_EQ(factory->CreateInstance(nullptr, iid, &out), S_OK);
            factory->Release();
        }
        return static_cast<I*>(out);
    }

    HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*canUnloadNow)() = nullptr;
    HRESULT (*initMediaType)(DMO_MEDIA_TYPE*, DWORD) = nullptr;
    HRESULT (*freeMediaType)(DMO_MEDIA_TYPE*) = nullptr;
    HRESULT (*copyMediaType)(DMO_MEDIA_TYPE*, const DMO_MEDIA_TYPE*) = nullptr;
    HRESULT (*createMediaType)(DMO_MEDIA_TYPE**, DWORD) = nullptr;
    HRESULT (*deleteMediaType)(DMO_MEDIA_TYPE*) = nullptr;
    HRESULT (*duplicateMediaType)(DMO_MEDIA_TYPE**, const DMO_MEDIA_TYPE*) = nullptr;
    LONG (*moduleLockCount)() = nullptr;
    uint32_t (*liveObjectAllocations)() = nullptr;
    void (*failObjectAllocationAfter)(uint32_t) = nullptr;
    void (*failMarshalerCreations)(uint32_t, HRESULT) = nullptr;
    void (*failTaskMemAllocations)(uint32_t) = nullptr;

private:
    template <class F> void Find(const char* name, F** function)
    {
        *function = reinterpret_cast<F*>(dlsym(handle, name));
    }

    void* handle;
};

// The count after one AddRef/Release pair, read through the given pointer.
inline ULONG CountOf(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// An outer object for aggregation: it counts (and never frees itself), answers IUnknown with
// itself, and passes every other identifier to the inner object when `forward` is set, so each
// call that reaches it is visible in its counters.
class COuterObject : public IUnknown
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override
    {
        ++queryCalls;
        if (out == nullptr) { return E_POINTER; }
        *out = nullptr;
        if (std::memcmp(&iid, &IID_IUnknown, sizeof(IID)) == 0) {
            AddRef();
            *out = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (forward && inner != nullptr) { return inner->QueryInterface(iid, out); }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --count; }

    IUnknown* inner = nullptr; // the aggregated object's non-delegating IUnknown
    bool forward = true;
    std::atomic<ULONG> count{1};
    std::atomic<uint32_t> queryCalls{0};
};

// An IMediaBuffer over owned storage with an exact count; lives on the test's stack.
class CHostBuffer : public IMediaBuffer
{
public:
    explicit CHostBuffer(DWORD capacity) : storage(capacity, 0) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override
    {
        if (out == nullptr) { return E_POINTER; }
        *out = nullptr;
        if (std::memcmp(&iid, &IID_IUnknown, sizeof(IID)) != 0 &&
            std::memcmp(&iid, &IID_IMediaBuffer, sizeof(IID)) != 0) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IMediaBuffer*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --count; }
    HRESULT STDMETHODCALLTYPE SetLength(DWORD length) noexcept override
    {
        if (length > storage.size()) { return E_INVALIDARG; }
        used = length;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* length) noexcept override
    {
        if (length == nullptr) { return E_POINTER; }
        *length = static_cast<DWORD>(storage.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** data, DWORD* length) noexcept override
    {
        if (data != nullptr) { *data = storage.data(); }
        if (length != nullptr) { *length = used; }
        return S_OK;
    }

    void Fill(const std::vector<uint8_t>& bytes)
    {
        std::memcpy(storage.data(), bytes.data(), bytes.size());
        used = static_cast<DWORD>(bytes.size());
    }
    std::vector<uint8_t> Contents() const
    {
        return std::vector<uint8_t>(storage.begin(), storage.begin() + used);
    }

    std::atomic<ULONG> count{1};

private:
    std::vector<uint8_t> storage;
    DWORD used = 0;
};

// 16-bit stereo PCM at rateHz (plain WAVEFORMATEX) and the 6-channel extensible output type.
struct CHostTypes {
    explicit CHostTypes(DWORD rateHz, WORD outputChannels = 6, DWORD mask = 0x137)
    {
        input = sorvex::test::MakeWaveFormat(WAVE_FORMAT_PCM, 2, rateHz, 16);
        output = sorvex::test::MakeExtensibleFormat(outputChannels, rateHz, 16, mask);
        inputType = Describe(&input, sizeof(input));
        outputType = Describe(&output, sizeof(output));
    }
    CHostTypes(const CHostTypes&) = delete;
    CHostTypes& operator=(const CHostTypes&) = delete;

    WAVEFORMATEX input{};
    WAVEFORMATEXTENSIBLE output{};
    DMO_MEDIA_TYPE inputType{};
    DMO_MEDIA_TYPE outputType{};

private:
    static DMO_MEDIA_TYPE Describe(void* format, std::size_t size)
    {
        DMO_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Audio;
        type.subtype = MEDIASUBTYPE_PCM;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = static_cast<ULONG>(size);
        type.pbFormat = static_cast<BYTE*>(format);
        return type;
    }
};

} // namespace sorvex::test
