// The free-threaded marshaler where no COM runtime exists: an aggregatable object that answers
// IMarshal and marshals nothing.
#include "platform/com_base.h"

#include <new>

namespace
{

// Lives as the inner part of an aggregate: `inner` is the non-delegating IUnknown the
// aggregating object holds; IMarshal's IUnknown calls go to the controlling unknown.
class CFreeThreadedMarshaler final : public IMarshal
{
public:
    explicit CFreeThreadedMarshaler(IUnknown* outer) noexcept
        : inner(*this), controlling(outer != nullptr ? outer : &inner)
    {
    }

    CFreeThreadedMarshaler(const CFreeThreadedMarshaler&) = delete;
    CFreeThreadedMarshaler& operator=(const CFreeThreadedMarshaler&) = delete;

    // Its memory is object memory, so tests of failed creations see it come and go.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept
    {
        return AllocateObjectMemory(size);
    }
    static void operator delete(void* memory) noexcept { FreeObjectMemory(memory); }

    IUnknown* Inner() noexcept { return &inner; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override
    {
        return controlling->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return controlling->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return controlling->Release(); }

    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD,
                                                CLSID*) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD,
                                                DWORD*) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream*, REFIID, void*, DWORD, void*,
                                               DWORD) noexcept override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream*, REFIID, void** object) noexcept override
    {
        if (object != nullptr) { *object = nullptr; }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD) noexcept override { return E_NOTIMPL; }

private:
    // The non-delegating IUnknown: owns the object's count.
    class CInner final : public IUnknown
    {
    public:
        explicit CInner(CFreeThreadedMarshaler& owner) noexcept : self(owner) {}

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override
        {
            if (object == nullptr) { return E_POINTER; }
            *object = nullptr;
            if (IsEqualGUID(iid, IID_IUnknown)) {
                *object = static_cast<IUnknown*>(this);
            } else if (IsEqualGUID(iid, IID_IMarshal)) {
                *object = static_cast<IMarshal*>(&self);
            } else {
                return E_NOINTERFACE;
            }
            // Through the pointer handed out, so an aggregate's outer object is counted.
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() noexcept override
        {
            return static_cast<ULONG>(InterlockedIncrement(&count));
        }
        ULONG STDMETHODCALLTYPE Release() noexcept override
        {
            const LONG remaining = InterlockedDecrement(&count);
            if (remaining == 0) { delete &self; }
            return static_cast<ULONG>(remaining);
        }

    private:
        CFreeThreadedMarshaler& self;
        LONG volatile count = 1;
    };

    CInner inner;
    IUnknown* controlling;
};

} // namespace

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal) noexcept
{
    if (marshal == nullptr) { return E_INVALIDARG; }
    *marshal = nullptr;
    CFreeThreadedMarshaler* created = new (std::nothrow) CFreeThreadedMarshaler(outer);
    if (created == nullptr) { return E_OUTOFMEMORY; }
    *marshal = created->Inner();
    return S_OK;
}
