// CClassFactory: counts, creation of media objects and server locks.
#include "com/class_factory.h"

#include "media_object/media_object.h"

#include <new>

HRESULT CClassFactory::Create(CreateFunction createFunction, REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    CClassFactory* const factory = new (std::nothrow) CClassFactory(createFunction);
    if (factory == nullptr) { return E_OUTOFMEMORY; }
    const HRESULT hr = factory->QueryInterface(iid, out);
    if (FAILED(hr)) {
        delete factory; // never counted, so nobody else holds it
        return hr;
    }
    return S_OK;
}

CClassFactory::CClassFactory(CreateFunction create) noexcept : createFunction(create)
{
    InitializeCriticalSection(&factoryLock);
}

CClassFactory::~CClassFactory()
{
    DeleteCriticalSection(&factoryLock);
}

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID iid, void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef() noexcept
{
    CLockGuard guard(factoryLock);
    const LONG count = InterlockedIncrement(&refCount);
    // The module's own reference is the first; the second is the first from outside.
    if (count == 2) { LockModule(); }
    return static_cast<ULONG>(count);
}

ULONG STDMETHODCALLTYPE CClassFactory::Release() noexcept
{
    LONG count = 0;
    {
        CLockGuard guard(factoryLock);
        count = InterlockedDecrement(&refCount);
    }
    // The lock is left first: at 0 it is deleted with the factory.
    if (count == 1) { UnlockModule(); }
    if (count == 0) { delete this; }
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                        void** out) noexcept
{
    if (out == nullptr) { return E_POINTER; }
    *out = nullptr;
    // An aggregating object must hold the inner object by its non-delegating IUnknown.
    if (outer != nullptr && !IsEqualGUID(iid, IID_IUnknown)) { return CLASS_E_NOAGGREGATION; }
    return createFunction(outer, iid, out);
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL lock) noexcept
{
    if (lock != FALSE) {
        LockModule();
    } else {
        UnlockModule();
    }
    return S_OK;
}
