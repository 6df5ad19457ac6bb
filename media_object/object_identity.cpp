// COM identity of CHxSorvex: interface map, reference count, creation and destruction of the
// stand-alone form, and moduleLockCount.
#include "media_object/aggregate_wrapper.h"
#include "media_object/hx_sorvex.h"

#include <new>

namespace
{

// Changed and read by interlocked operations only: the count changes on other threads without a
// lock. Zero whenever the library is loaded.
LONG volatile moduleLockCount = 0;

// Searched in order; answering a new identifier means adding a row. IUnknown is answered
// before the map, IMarshal by the marshaler after it.
struct InterfaceRow {
    const IID* iid;
    IUnknown* (*answer)(CHxSorvex& self);
};

IUnknown* AsMediaObject(CHxSorvex& self) noexcept
{
    return static_cast<IMediaObject*>(&self);
}
IUnknown* AsInPlace(CHxSorvex& self) noexcept
{
    return static_cast<IMediaObjectInPlace*>(&self);
}
IUnknown* AsSettings(CHxSorvex& self) noexcept
{
    return static_cast<ISurroundDecoderSettings*>(&self);
}

const InterfaceRow kInterfaceMap[] = {
    {&IID_IMediaObject, AsMediaObject},
    {&IID_IMediaObjectInPlace, AsInPlace},
    {&IID_ISurroundDecoderSettings, AsSettings},
    {&IID_ISurroundDecoderSettingsAlias, AsSettings},
};

} // namespace

void LockModule() noexcept
{
    InterlockedIncrement(&moduleLockCount);
}

void UnlockModule() noexcept
{
    InterlockedDecrement(&moduleLockCount);
}

LONG ModuleLockCount() noexcept
{
    return InterlockedCompareExchange(&moduleLockCount, 0, 0);
}

HRESULT CreateMediaObject(IUnknown* outer, REFIID iid, void** out) noexcept
{
    return CHxSorvex::CreateInstance(outer, iid, out);
}

HRESULT CHxSorvex::CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    if (outer == nullptr) { return CreateStandAlone(iid, out); }
    // The outer object must hold the inner one by its non-delegating IUnknown.
    if (!IsEqualGUID(iid, IID_IUnknown)) { return CLASS_E_NOAGGREGATION; }
    return CAggregateWrapper::Create(outer, out);
}

HRESULT CHxSorvex::CreateStandAlone(REFIID iid, void** out) noexcept
{
    CHxSorvex* const object = new (std::nothrow) CHxSorvex();
    if (object == nullptr) { return E_OUTOFMEMORY; }
    LockModule();
    if (!object->decoder.HasState()) {
        object->Destroy();
        return E_OUTOFMEMORY;
    }
    // The marshaler may count on its controlling unknown while it is made; at 0 a Release there
    // would destroy the object under construction.
    InterlockedIncrement(&object->refCount);
    HRESULT hr = CreateFreeThreadedMarshaler(object->ControllingUnknown(), &object->marshaler);
    InterlockedDecrement(&object->refCount);
    if (SUCCEEDED(hr)) { hr = object->QueryInterface(iid, out); }
    if (FAILED(hr)) {
        object->Destroy(); // never handed out, so nothing else holds it
        return hr;
    }
    return S_OK;
}

IUnknown* CHxSorvex::ControllingUnknown() noexcept
{
    return static_cast<IMediaObject*>(this);
}

HRESULT STDMETHODCALLTYPE CHxSorvex::QueryInterface(REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr; // callers may test *out instead of the code
    if (IsEqualGUID(iid, IID_IUnknown)) {
        IUnknown* const identity = static_cast<IMediaObject*>(this);
        identity->AddRef();
        *out = identity;
        return S_OK;
    }
    return LookUpInterface(iid, out);
}

HRESULT CHxSorvex::LookUpInterface(REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    for (const InterfaceRow& row : kInterfaceMap) {
        if (IsEqualGUID(iid, *row.iid)) {
            IUnknown* const answer = row.answer(*this);
            answer->AddRef(); // through the pointer handed out: the outer object when aggregated
            *out = answer;
            return S_OK;
        }
    }
    // The marshaler owns IMarshal; its answer, success or failure, is ours.
    if (IsEqualGUID(iid, IID_IMarshal)) {
        if (marshaler == nullptr) { return E_NOINTERFACE; }
        return marshaler->QueryInterface(iid, out);
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CHxSorvex::AddRef() noexcept
{
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE CHxSorvex::Release() noexcept
{
    const LONG count = InterlockedDecrement(&refCount);
    if (count == 0) { Destroy(); }
    return static_cast<ULONG>(count);
}

void CHxSorvex::Destroy() noexcept
{
    // AddRef and Release made during teardown must not start a second destruction.
    refCount = 1;
    ReleaseComMembers();
    delete this;
}

void CHxSorvex::ReleaseComMembers() noexcept
{
    FreeStreamingResources();
    if (marshaler != nullptr) {
        IUnknown* const taken = marshaler; // out of the object before it can call back in
        marshaler = nullptr;
        taken->Release();
    }
    UnlockModule();
}
