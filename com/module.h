// The library's module state (moduleLockCount, the class table, the factory-creation lock) and
// its entry points, shared by the Linux library's load hooks and the Windows DllMain.
#pragma once

#include "platform/platform.h"

// Sets up the module state: moduleLockCount 0, the class table's row with no cached factory, the
// factory-creation critical section. Call once when the library is attached to a process, before
// any entry point.
void ModuleAttach() noexcept;

// Releases the cached class factory (if any) and deletes the module's critical section. Call
// once when the library is detached from the process; no entry point may run after it.
void ModuleDetach() noexcept;

// moduleLockCount + 1 and - 1, by interlocked operations: every live media object, one while the
// class factory has references from outside the module, every LockServer lock.
void LockModule() noexcept;
void UnlockModule() noexcept;

// The current moduleLockCount; DllCanUnloadNow answers S_OK when it is 0.
LONG ModuleLockCount() noexcept;

// DllGetClassObject and DllCanUnloadNow are declared with the published records; the module
// defines them.
