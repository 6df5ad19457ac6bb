// GUIDs, IUnknown, IClassFactory, interlocked counts, task memory, the free-threaded marshaler and
// the memory of COM objects; the SDK and ole32 supply most of them on _WIN32.
#pragma once

#include "platform/system_records.h"
#include "platform/win_base.h"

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
// null when memory is short, or when a test has asked for the allocation to fail.
void* AllocateObjectMemory(std::size_t size) noexcept;
void FreeObjectMemory(void* memory) noexcept;

// CoCreateFreeThreadedMarshaler, unless a test has asked for the creation to fail.
HRESULT CreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal) noexcept;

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

// Test support: lets the next `skipped` object allocations succeed and makes the one after them
// fail (UINT32_MAX: none fails).
void FailObjectAllocationAfter(uint32_t skipped) noexcept;

// Test support: makes the next `count` marshaler creations fail with `code` (count 0: none).
void FailMarshalerCreations(uint32_t count, HRESULT code) noexcept;

// Test support: object allocations made and not yet freed.
uint32_t LiveObjectAllocations() noexcept;
