// GUIDs, IUnknown, IClassFactory, interlocked counts, task memory, the free-threaded marshaler and
// the memory of COM objects; the SDK and ole32 supply most of them on _WIN32.
#pragma once

#include "platform/win_base.h"
#include "sorvex/system_records.h"

#include <cstddef>

#ifdef _WIN32

// The library exports through its module definition file.
#define SORVEX_EXPORT

#else

// Symbols are hidden unless marked; the library's version script then picks its exports.
#define SORVEX_EXPORT __attribute__((visibility("default")))

// Both return the new value, as the published functions do.
inline LONG InterlockedIncrement(LONG volatile* addend) noexcept
{
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

inline LONG InterlockedDecrement(LONG volatile* addend) noexcept
{
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

// Stores exchange when *destination equals comparand; returns the value found either way.
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange,
                                       LONG comparand) noexcept
{
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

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

// Memory of the COM objects (media object, aggregate wrapper, class factory, marshaler stand-in):
// null when memory is short. The libraries hosts load take these from object_memory.cpp; the
// testing build's (failure_injection.h) can be made to fail.
void* AllocateObjectMemory(std::size_t size) noexcept;
void FreeObjectMemory(void* memory) noexcept;

// CoCreateFreeThreadedMarshaler, through the same two builds.
HRESULT CreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal) noexcept;

// True where the system's COM and DMO runtimes serve, not our stand-in. Tests of choices the
// published contracts leave to the stand-in (argument checks, fields a free leaves behind) skip
// there.
#ifdef _WIN32
constexpr bool kSystemRuntime = true;
#else
constexpr bool kSystemRuntime = false;
#endif
