// The testing build's object memory, marshaler creation and task memory, with the failures tests
// inject; the same operations as object_memory.cpp, which the libraries hosts load use instead.
#include "platform/failure_injection.h"

#include <atomic>
#include <cstdlib>

namespace
{

// Allocations to let through before one fails; UINT32_MAX when none is to fail.
std::atomic<uint32_t> allocationsBeforeFailure{UINT32_MAX};
std::atomic<uint32_t> liveAllocations{0};
std::atomic<uint32_t> pendingMarshalerFailures{0};
std::atomic<HRESULT> marshalerFailureCode{E_FAIL};
std::atomic<uint32_t> pendingTaskMemFailures{0};

bool TakeAllocationFailure() noexcept
{
    uint32_t left = allocationsBeforeFailure.load();
    while (left != UINT32_MAX) {
        const uint32_t next = left == 0 ? UINT32_MAX : left - 1;
        if (allocationsBeforeFailure.compare_exchange_weak(left, next)) { return left == 0; }
    }
    return false;
}

// One of the pending failures, if any is left.
bool TakePending(std::atomic<uint32_t>& pending) noexcept
{
    uint32_t left = pending.load();
    while (left != 0) {
        if (pending.compare_exchange_weak(left, left - 1)) { return true; }
    }
    return false;
}

} // namespace

void* AllocateObjectMemory(std::size_t size) noexcept
{
    if (TakeAllocationFailure()) { return nullptr; }
    void* const memory = std::malloc(size);
    if (memory != nullptr) { liveAllocations.fetch_add(1); }
    return memory;
}

void FreeObjectMemory(void* memory) noexcept
{
    if (memory == nullptr) { return; }
    liveAllocations.fetch_sub(1);
    std::free(memory);
}

HRESULT CreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal) noexcept
{
    if (TakePending(pendingMarshalerFailures)) {
        if (marshal != nullptr) { *marshal = nullptr; }
        return marshalerFailureCode.load();
    }
    return CoCreateFreeThreadedMarshaler(outer, marshal);
}

void FailObjectAllocationAfter(uint32_t skipped) noexcept
{
    allocationsBeforeFailure.store(skipped);
}

void FailMarshalerCreations(uint32_t count, HRESULT code) noexcept
{
    marshalerFailureCode.store(code);
    pendingMarshalerFailures.store(count);
}

uint32_t LiveObjectAllocations() noexcept
{
    return liveAllocations.load();
}

#ifndef _WIN32

void* CoTaskMemAlloc(SIZE_T size) noexcept
{
    if (TakePending(pendingTaskMemFailures)) { return nullptr; }
    // A zero-byte request still yields a distinct block, as the system allocator's does.
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(void* memory) noexcept
{
    std::free(memory);
}

bool FailTaskMemAllocations(uint32_t count) noexcept
{
    pendingTaskMemFailures.store(count);
    return true;
}

#endif
