// The Linux library's attach and detach: the loader runs these when libsorvex.so comes and goes,
// as the system's notifications reach DllMain on Windows.
#include "com/module.h"

namespace
{

__attribute__((constructor)) void AttachToProcess() noexcept
{
    ModuleAttach();
}

__attribute__((destructor)) void DetachFromProcess() noexcept
{
    ModuleDetach();
}

} // namespace
