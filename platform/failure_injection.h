// Failure injection of the testing build: the object memory, marshaler creation and task memory
// of failure_injection.cpp, which tests (and libsorvex_testing.so) link in place of the plain
// ones of object_memory.cpp, so that out-of-memory and creation-failure paths can be exercised.
#pragma once

#include "platform/com_base.h"

#include <cstdint>

// Makes the next `count` task-memory allocations fail. Returns false where the system's own
// allocator is in use and cannot be made to fail; a test then skips.
#ifdef _WIN32
inline bool FailTaskMemAllocations(uint32_t) noexcept
{
    return false;
}
#else
bool FailTaskMemAllocations(uint32_t count) noexcept;
#endif

// Lets the next `skipped` object allocations succeed and makes the one after them fail
// (UINT32_MAX: none fails).
void FailObjectAllocationAfter(uint32_t skipped) noexcept;

// Makes the next `count` marshaler creations fail with `code` (count 0: none).
void FailMarshalerCreations(uint32_t count, HRESULT code) noexcept;

// Object allocations made and not yet freed.
uint32_t LiveObjectAllocations() noexcept;
