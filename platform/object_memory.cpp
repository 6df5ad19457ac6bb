// The object memory, marshaler creation and task memory of the libraries hosts load: the plain
// operations, with nothing a test could make fail (failure_injection.cpp is the testing build's).
#include "platform/com_base.h"

#include <cstdlib>

void* AllocateObjectMemory(std::size_t size) noexcept
{
    return std::malloc(size);
}

void FreeObjectMemory(void* memory) noexcept
{
    std::free(memory);
}

HRESULT CreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshal) noexcept
{
    return CoCreateFreeThreadedMarshaler(outer, marshal);
}

#ifndef _WIN32

void* CoTaskMemAlloc(SIZE_T size) noexcept
{
    // A zero-byte request still yields a distinct block, as the system allocator's does.
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(void* memory) noexcept
{
    std::free(memory);
}

#endif
