// CClassFactory: the class factory that creates media objects for the module.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <new>

// Creates an object, stand-alone (outer null) or aggregated into outer, and answers
// QueryInterface(iid) on it into *out.
using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** out) noexcept;

// Answers IUnknown and IClassFactory. Its count changes under factoryLock; while it is 2 or more
// (references from outside the module, the module holding one of its own) the factory holds one
// moduleLockCount unit. Not copyable.
class CClassFactory final : public IClassFactory
{
public:
    // Creates a factory around createFunction and answers QueryInterface(iid) on it (the module
    // asks for IUnknown, which gives the count 1). E_POINTER, E_OUTOFMEMORY, or the
    // QueryInterface failure, after which the factory is gone; *out is null on every failure.
    static HRESULT Create(CreateFunction createFunction, REFIID iid, void** out) noexcept;

    CClassFactory(const CClassFactory&) = delete;
    CClassFactory& operator=(const CClassFactory&) = delete;
    CClassFactory(CClassFactory&&) = delete;
    CClassFactory& operator=(CClassFactory&&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    ULONG STDMETHODCALLTYPE Release() noexcept override;

    // E_POINTER for a null out; CLASS_E_NOAGGREGATION for an outer with an iid other than
    // IUnknown; otherwise createFunction's result.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                             void** out) noexcept override;

    // Nonzero: moduleLockCount + 1; zero: - 1. S_OK always.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) noexcept override;

private:
    explicit CClassFactory(CreateFunction create) noexcept;
    ~CClassFactory();

    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept
    {
        return AllocateObjectMemory(size);
    }
    static void operator delete(void* memory) noexcept { FreeObjectMemory(memory); }

    LONG volatile refCount = 0;
    CreateFunction createFunction;
    CRITICAL_SECTION factoryLock; // serialises count changes with their moduleLockCount tests
};
