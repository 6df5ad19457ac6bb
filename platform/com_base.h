// GUIDs, IUnknown, IClassFactory, interlocked counts and task memory; the SDK supplies them on
// _WIN32.
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#include <objbase.h>
#include <unknwn.h>
#else

#include <cstring>

// The published 16-byte identifier; the field split matters because GUIDs are written out
// field by field in little-endian order.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline BOOL IsEqualGUID(REFGUID a, REFGUID b) noexcept
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0 ? TRUE : FALSE;
}

// The SDK offers comparison operators in C++; matching them lets code compare either way.
inline bool operator==(REFGUID a, REFGUID b) noexcept
{
    return IsEqualGUID(a, b) != FALSE;
}
inline bool operator!=(REFGUID a, REFGUID b) noexcept
{
    return IsEqualGUID(a, b) == FALSE;
}

// No virtual destructor: it would take a slot and move every operation after it.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                     void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMarshal = {
    0x00000003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Both return the new value, as the published functions do.
inline LONG InterlockedIncrement(LONG volatile* addend) noexcept
{
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

inline LONG InterlockedDecrement(LONG volatile* addend) noexcept
{
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

// Marshals interface pointers between apartments. Declared so that a pointer to it means the
// same on both systems; the stream it writes to stays opaque here.
struct IStream;
struct IMarshal : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID riid, void* pv, DWORD dwDestContext,
                                                        void* pvDestContext, DWORD mshlflags,
                                                        CLSID* pCid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID riid, void* pv, DWORD dwDestContext,
                                                        void* pvDestContext, DWORD mshlflags,
                                                        DWORD* pSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* pStm, REFIID riid, void* pv,
                                                       DWORD dwDestContext, void* pvDestContext,
                                                       DWORD mshlflags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* pStm, REFIID riid,
                                                         void** ppv) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* pStm) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD dwReserved) = 0;
};

// Creates a free-threaded marshaler aggregated into outer (null: stand-alone) and returns its
// own, non-delegating IUnknown, with one reference, in *marshal. Its IMarshal reaches the
// controlling unknown for IUnknown calls. Without a COM runtime there is no other apartment to
// marshal to, so every IMarshal operation answers E_NOTIMPL. E_INVALIDARG for a null marshal,
// E_OUTOFMEMORY when the object cannot be had.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal) noexcept;

// Task memory: the allocator of media type format blocks. Returns null when memory is short.
void* CoTaskMemAlloc(SIZE_T size) noexcept;
void CoTaskMemFree(void* memory) noexcept;

#endif

static_assert(sizeof(GUID) == 16, "GUID is the 16-byte record");

// True where the system's COM and DMO runtimes serve, not our stand-in. Tests of choices the
// published contracts leave to the stand-in (argument checks, fields a free leaves behind) skip
// there.
#ifdef _WIN32
constexpr bool kSystemRuntime = true;
#else
constexpr bool kSystemRuntime = false;
#endif

// Test support: makes the next `count` task-memory allocations fail, so that out-of-memory paths
// can be exercised. Returns false where the system's own allocator is in use and cannot be made
// to fail; a test then skips.
#ifdef _WIN32
inline bool FailTaskMemAllocations(uint32_t) noexcept
{
    return false;
}
#else
bool FailTaskMemAllocations(uint32_t count) noexcept;
#endif
