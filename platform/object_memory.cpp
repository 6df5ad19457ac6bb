// Memory of the COM objects and the creation of their marshalers, with the failures tests inject.
#include "platform/com_base.h"

#include <atomic>
#include <cstdlib>

namespace
{

// Allocations to let through before one fails; UINT32_MAX when none is to fail.
std::atomic<uint32_t> allocationsBeforeFailure{UINT32_MAX};
std::atomic<uint32_t> liveAllocations{0};
std::atomic<uint32_t> pendingMarshalerFailures{0};
std::atomic<HRESULT> marshalerFailureCode{E_FAIL};

bool TakeAllocationFailure() noexcept
{
    uint32_t left = allocationsBeforeFailure.load();
    while (left != UINT32_MAX) {
        const uint32_t next = left == 0 ? UINT32_MAX : left - 1;
        if (allocationsBeforeFailure.compare_exchange_weak(left, next)) { return left == 0; }
    }
    return false;
}

bool TakeMarshalerFailure() noexcept
{
    uint32_t pending = pendingMarshalerFailures.load();
    while (pending != 0) {
        if (pendingMarshalerFailures.compare_exchange_weak(pending, pending - 1)) { return true; }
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
    if (TakeMarshalerFailure()) {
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
