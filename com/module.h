// The library's module state (the class table, the factory-creation lock) and its entry points,
// shared by the Linux library's load hooks and the Windows DllMain. moduleLockCount is the media
// object's (media_object/media_object.h).
#pragma once

#include "platform/platform.h"

// Sets up the module state: the class table's row with no cached factory, the factory-creation
// critical section. Call once when the library is attached to a process, before any entry point.
void ModuleAttach() noexcept;

// Releases the cached class factory (if any) and deletes the module's critical section. Call
// once when the library is detached from the process; no entry point may run after it.
void ModuleDetach() noexcept;

// DllGetClassObject and DllCanUnloadNow are declared with the published records; the module
// defines them.
