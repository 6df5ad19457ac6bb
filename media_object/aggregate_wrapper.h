// CAggregateWrapper: a media object aggregated into an outer object.
#pragma once

#include "media_object/hx_sorvex.h"
#include "platform/platform.h"

#include <cstddef>
#include <new>

// The inner object of an aggregate: the outer object holds the wrapper's own, non-delegating
// IUnknown, and every IUnknown call on the contained media object's interfaces goes to the outer
// object. Lives until the wrapper's count reaches 0. Not copyable.
class CAggregateWrapper final : public IUnknown
{
public:
    // Creates a wrapper aggregated into outer and hands out its IUnknown with the count at 1.
    // E_OUTOFMEMORY or the failure of the marshaler's creation, after which nothing of it
    // remains and moduleLockCount is as it was; *out is then null.
    static HRESULT Create(IUnknown* outer, void** out) noexcept;

    CAggregateWrapper(const CAggregateWrapper&) = delete;
    CAggregateWrapper& operator=(const CAggregateWrapper&) = delete;
    CAggregateWrapper(CAggregateWrapper&&) = delete;
    CAggregateWrapper& operator=(CAggregateWrapper&&) = delete;

    // IUnknown answers the wrapper itself; every other identifier the contained object's map.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override;
    // Destroys the wrapper and its contained object when the count reaches 0.
    ULONG STDMETHODCALLTYPE Release() noexcept override;

private:
    // The media object whose IUnknown delegates to outerUnknown.
    class CContainedObject final : public CHxSorvex
    {
    public:
        explicit CContainedObject(IUnknown* outer) noexcept { outerUnknown = outer; }

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override;
        ULONG STDMETHODCALLTYPE AddRef() noexcept override;
        ULONG STDMETHODCALLTYPE Release() noexcept override;

    private:
        friend class CAggregateWrapper;
        IUnknown* ControllingUnknown() noexcept override { return outerUnknown; }
    };

    explicit CAggregateWrapper(IUnknown* outer) noexcept : contained(outer) {}
    ~CAggregateWrapper() = default;

    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept
    {
        return AllocateObjectMemory(size);
    }
    static void operator delete(void* memory) noexcept { FreeObjectMemory(memory); }

    // The last-Release teardown: count pinned at 1, the contained object's COM members released,
    // then deleted with it.
    void Destroy() noexcept;

    LONG volatile refCount = 0;
    CContainedObject contained;
};
