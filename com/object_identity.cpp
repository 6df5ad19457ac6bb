// COM identity of CHxSorvex: interface map, reference count, creation and destruction.
#include "stream/media_object.h"

#include <new>

namespace
{

// Searched in order; answering a new identifier means adding a row.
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
    {&IID_IUnknown, AsMediaObject},
    {&IID_IMediaObject, AsMediaObject},
    {&IID_IMediaObjectInPlace, AsInPlace},
    {&IID_ISurroundDecoderSettings, AsSettings},
    {&IID_ISurroundDecoderSettingsAlias, AsSettings},
};

} // namespace

HRESULT CHxSorvex::CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    if (outer != nullptr) { return CLASS_E_NOAGGREGATION; }
    CHxSorvex* const object = new (std::nothrow) CHxSorvex();
    if (object == nullptr) { return E_OUTOFMEMORY; }
    const HRESULT hr = object->QueryInterface(iid, out);
    if (FAILED(hr)) {
        object->Destroy(); // never handed out, so nothing else holds it
        return hr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHxSorvex::QueryInterface(REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr; // callers may test *out instead of the code
    for (const InterfaceRow& row : kInterfaceMap) {
        if (IsEqualGUID(iid, *row.iid)) {
            IUnknown* const answer = row.answer(*this);
            answer->AddRef();
            *out = answer;
            return S_OK;
        }
    }
    // The marshaler owns IMarshal; its answer, success or failure, is ours.
    if (IsEqualGUID(iid, IID_IMarshal) && marshaler != nullptr) {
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
    FreeStreamingResources();
    if (marshaler != nullptr) {
        IUnknown* const taken = marshaler;
        marshaler = nullptr;
        taken->Release();
    }
    delete this;
}
