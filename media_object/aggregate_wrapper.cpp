// CAggregateWrapper: creation, the non-delegating IUnknown and the delegating one of the
// contained media object.
#include "media_object/aggregate_wrapper.h"

HRESULT CAggregateWrapper::Create(IUnknown* outer, void** out) noexcept
{
    *out = nullptr;
    CAggregateWrapper* const wrapper = new (std::nothrow) CAggregateWrapper(outer);
    if (wrapper == nullptr) { return E_OUTOFMEMORY; }
    LockModule();
    if (!wrapper->contained.decoder.HasState()) {
        wrapper->Destroy();
        return E_OUTOFMEMORY;
    }
    // Aggregated into the outer object, so its IMarshal belongs to the aggregate's identity.
    const HRESULT hr = CreateFreeThreadedMarshaler(outer, &wrapper->contained.marshaler);
    if (FAILED(hr)) {
        wrapper->Destroy();
        return hr;
    }
    return wrapper->QueryInterface(IID_IUnknown, out);
}

HRESULT STDMETHODCALLTYPE CAggregateWrapper::QueryInterface(REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    return contained.LookUpInterface(iid, out);
}

ULONG STDMETHODCALLTYPE CAggregateWrapper::AddRef() noexcept
{
    return static_cast<ULONG>(InterlockedIncrement(&refCount));
}

ULONG STDMETHODCALLTYPE CAggregateWrapper::Release() noexcept
{
    const LONG count = InterlockedDecrement(&refCount);
    if (count == 0) { Destroy(); }
    return static_cast<ULONG>(count);
}

void CAggregateWrapper::Destroy() noexcept
{
    // AddRef and Release made during teardown must not start a second destruction.
    refCount = 1;
    contained.ReleaseComMembers();
    delete this;
}

HRESULT STDMETHODCALLTYPE CAggregateWrapper::CContainedObject::QueryInterface(REFIID iid,
                                                                              void** out) noexcept
{
    const HRESULT hr = outerUnknown->QueryInterface(iid, out);
    // An outer object that does not pass on what it does not know still finds our interfaces.
    if (FAILED(hr) && outerUnknown != static_cast<IMediaObject*>(this)) {
        return LookUpInterface(iid, out);
    }
    return hr;
}

ULONG STDMETHODCALLTYPE CAggregateWrapper::CContainedObject::AddRef() noexcept
{
    return outerUnknown->AddRef();
}

ULONG STDMETHODCALLTYPE CAggregateWrapper::CContainedObject::Release() noexcept
{
    return outerUnknown->Release();
}
