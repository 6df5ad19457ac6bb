// Recursive critical sections and the scoped guard every locked operation uses; the kernel
// supplies the critical sections on _WIN32.
#pragma once

#include "platform/win_base.h"

#ifndef _WIN32

#include <pthread.h>

// A recursive mutex: the same thread may enter again, as with the kernel's critical sections.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

inline void InitializeCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

inline void EnterCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    pthread_mutex_lock(&section->mutex);
}

// TRUE when the section was entered (free, or already held by this thread), FALSE when another
// thread holds it; never waits.
inline BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

inline void LeaveCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    pthread_mutex_unlock(&section->mutex);
}

inline void DeleteCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    pthread_mutex_destroy(&section->mutex);
}

#endif

// Holds a critical section for its own lifetime, so every return path leaves it.
class CLockGuard
{
public:
    explicit CLockGuard(CRITICAL_SECTION& section) noexcept : held(section)
    {
        EnterCriticalSection(&held);
    }
    ~CLockGuard() { LeaveCriticalSection(&held); }

    CLockGuard(const CLockGuard&) = delete;
    CLockGuard& operator=(const CLockGuard&) = delete;
    CLockGuard(CLockGuard&&) = delete;
    CLockGuard& operator=(CLockGuard&&) = delete;

private:
    CRITICAL_SECTION& held;
};
