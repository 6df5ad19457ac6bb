// Test hooks of libsorvex_testing.so: the library built from the same objects as libsorvex.so,
// with these entry points added so tests can read moduleLockCount and inject failures.
#include "media_object/hx_sorvex.h"
#include "platform/failure_injection.h"
#include "platform/platform.h"

extern "C" {

SORVEX_EXPORT LONG SorvexTestModuleLockCount()
{
    return ModuleLockCount();
}

SORVEX_EXPORT uint32_t SorvexTestLiveObjectAllocations()
{
    return LiveObjectAllocations();
}

SORVEX_EXPORT void SorvexTestFailObjectAllocationAfter(uint32_t skipped)
{
    FailObjectAllocationAfter(skipped);
}

SORVEX_EXPORT void SorvexTestFailMarshalerCreations(uint32_t count, HRESULT code)
{
    FailMarshalerCreations(count, code);
}

SORVEX_EXPORT void SorvexTestFailTaskMemAllocations(uint32_t count)
{
    static_cast<void>(FailTaskMemAllocations(count));
}

} // extern "C"
